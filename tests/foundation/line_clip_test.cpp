#include "foundation/line_clip.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>

#include "foundation/viewport_record.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

// Window x 100..299, y 50..149 of a 640 x 480 screen; the virtual screen is five times finer.
ViewportRecord test_viewport() {
  ViewportRecord v{};
  v.window_width = 200;
  v.window_height = 100;
  v.window_left = 100;
  v.window_right = 299;
  v.window_lower = 50;
  v.window_upper = 149;
  v.virtual_width = 1000;
  v.virtual_height = 500;
  v.clip_needed = 1;
  v.view_kind = 0;
  v.screen_width = 640;
  v.screen_height = 480;
  v.virtual_x_factor = 5.0;
  v.virtual_y_factor = 5.0;
  return v;
}

struct Line {
  std::int32_t x1, y1, x2, y2;
};

// The ends may come out exchanged.
bool same_line(const ClippedLine& c, const Line& l) {
  return (c.x1 == l.x1 && c.y1 == l.y1 && c.x2 == l.x2 && c.y2 == l.y2) ||
         (c.x1 == l.x2 && c.y1 == l.y2 && c.x2 == l.x1 && c.y2 == l.y1);
}

std::string describe(const ClippedLine& c) {
  return std::to_string(c.x1) + "," + std::to_string(c.y1) + " " + std::to_string(c.x2) + "," +
         std::to_string(c.y2);
}

class LineClipTest : public TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    view_ = test_viewport();
    g_current_viewport = &view_;
    g_clip_options = 0;  // window pixels unless a test asks for the virtual screen
  }
  void TearDown() override {
    reset_line_clip_state();
    reset_viewport_record_state();
    TraceryTest::TearDown();
  }

  ViewportRecord view_{};
};

TEST_F(LineClipTest, ClipsAgainstTheWindowEdges) {
  struct Case {
    const char* what;
    Line in;
    int visible;
    Line out;
  };
  const Case cases[] = {
      {"both ends inside", {120, 60, 250, 140}, 1, {120, 60, 250, 140}},
      {"ends on the edges", {100, 50, 299, 149}, 1, {100, 50, 299, 149}},
      {"beyond the left edge", {10, 60, 99, 140}, 0, {}},
      {"beyond the right edge", {300, 0, 900, 400}, 0, {}},
      {"below", {0, 49, 600, 10}, 0, {}},
      {"above", {-50, 150, 500, 300}, 0, {}},
      {"horizontal across the left edge keeps its y", {20, 80, 200, 80}, 1, {100, 80, 200, 80}},
      {"horizontal across both edges", {0, 80, 400, 80}, 1, {100, 80, 299, 80}},
      {"vertical across bottom and top", {150, 0, 150, 300}, 1, {150, 50, 150, 149}},
      // y = 75 + (x - 50) / 6: 83.3 at the left edge, 116.5 at the right (truncated toward
      // zero from the moved end).
      {"shallow across left and right", {50, 75, 350, 125}, 1, {100, 83, 299, 117}},
      // From the lower-left corner region the end goes onto the bottom edge first:
      // x = 60 + 30 * 140 / 80 = 112.5.
      {"corner region onto its horizontal edge", {60, 20, 200, 100}, 1, {112, 50, 200, 100}},
      {"steep across bottom and top", {150, -1000, 160, 1000}, 1, {155, 50, 156, 149}},
      {"passes outside the lower-left corner", {0, 100, 120, 0}, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_clipped_line = {-7, -7, -7, -7};
    ASSERT_EQ(clip_device_line(c.in.x1, c.in.y1, c.in.x2, c.in.y2), c.visible);
    if (c.visible) {
      EXPECT_TRUE(same_line(g_clipped_line, c.out)) << describe(g_clipped_line);
    }
  }
}

// The visible part of a line in exact arithmetic (Liang-Barsky) against a box; false when
// the line misses it.
bool exact_clip(const Line& l, double left, double right, double lower, double upper,
                double out[4]) {
  double t0 = 0.0;
  double t1 = 1.0;
  const double dx = l.x2 - l.x1;
  const double dy = l.y2 - l.y1;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {l.x1 - left, right - l.x1, l.y1 - lower, upper - l.y1};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0.0) {
      if (q[i] < 0.0) return false;
      continue;
    }
    const double u = q[i] / p[i];
    if (p[i] < 0.0) {
      if (u > t1) return false;
      t0 = std::max(t0, u);
    } else {
      if (u < t0) return false;
      t1 = std::min(t1, u);
    }
  }
  out[0] = l.x1 + t0 * dx;
  out[1] = l.y1 + t0 * dy;
  out[2] = l.x1 + t1 * dx;
  out[3] = l.y1 + t1 * dy;
  return true;
}

double distance_to_segment(double px, double py, const ClippedLine& c) {
  const double dx = c.x2 - c.x1;
  const double dy = c.y2 - c.y1;
  const double length2 = dx * dx + dy * dy;
  double t = length2 > 0 ? ((px - c.x1) * dx + (py - c.y1) * dy) / length2 : 0.0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(c.x1 + t * dx - px, c.y1 + t * dy - py);
}

double distance_to_line(double px, double py, const Line& l) {
  const double length = std::hypot(l.x2 - l.x1, l.y2 - l.y1);
  if (length == 0) return std::hypot(px - l.x1, py - l.y1);
  return std::fabs((px - l.x1) * (l.y2 - l.y1) - (py - l.y1) * (l.x2 - l.x1)) / length;
}

// Integer clipping truncates toward zero, so its ends may sit up to a pixel off the exact
// line. Within that pixel it must keep what is clearly inside and drop what is clearly out.
TEST_F(LineClipTest, RandomLinesClipToWithinAPixelOfTheExactResult) {
  std::mt19937_64 generator(17);
  std::uniform_int_distribution<std::int32_t> pick_x(-500, 900);
  std::uniform_int_distribution<std::int32_t> pick_y(-500, 700);
  for (int i = 0; i < 100000; ++i) {
    const Line l{pick_x(generator), pick_y(generator), pick_x(generator), pick_y(generator)};
    const int visible = clip_device_line(l.x1, l.y1, l.x2, l.y2);
    const ClippedLine c = g_clipped_line;
    double near[4];
    if (!exact_clip(l, 98, 301, 48, 151, near)) {
      ASSERT_EQ(visible, 0) << "a line more than two pixels outside was kept";
      continue;
    }
    double inner[4];
    const bool clearly_inside = exact_clip(l, 101.5, 297.5, 51.5, 147.5, inner);
    if (clearly_inside) {
      ASSERT_EQ(visible, 1) << l.x1 << "," << l.y1 << " " << l.x2 << "," << l.y2;
      EXPECT_LT(distance_to_segment(inner[0], inner[1], c), 1.0) << describe(c);
      EXPECT_LT(distance_to_segment(inner[2], inner[3], c), 1.0) << describe(c);
    }
    if (!visible) continue;
    for (auto [x, y] : {std::pair{c.x1, c.y1}, std::pair{c.x2, c.y2}}) {
      ASSERT_TRUE(x >= 100 && x <= 299 && y >= 50 && y <= 149) << describe(c);
      ASSERT_LT(distance_to_line(x, y, l), 1.0) << describe(c);
    }
  }
}

TEST_F(LineClipTest, ExtremeCoordinatesClipWithoutOverflow) {
  ASSERT_EQ(clip_device_line(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX), 1);
  const ClippedLine c = g_clipped_line;
  for (auto [x, y] : {std::pair{c.x1, c.y1}, std::pair{c.x2, c.y2}}) {
    EXPECT_TRUE(x >= 100 && x <= 299 && y >= 50 && y <= 149) << describe(c);
    EXPECT_LE(std::abs(x - y), 1) << describe(c);  // on the diagonal
  }
  EXPECT_EQ(clip_device_line(INT32_MIN, INT32_MAX, INT32_MIN + 1, INT32_MIN), 0);
}

TEST_F(LineClipTest, ClippingHappensOnlyWhenAskedFor) {
  struct Case {
    const char* what;
    std::int16_t clip_needed;
    std::int16_t view_kind;
    std::uint16_t options;
    bool clipped;
  };
  const Case cases[] = {
      {"viewport asks", 1, 0, 0, true},
      {"view kind 1 asks too", 1, 1, 0, true},
      {"view kind 2 never asks", 1, 2, 0, false},
      {"viewport does not ask", 0, 0, 0, false},
      {"not asked: even the conversion is skipped", 0, 0, kClipToVirtualScreen, false},
      {"forced by the option", 0, 2, kClipAlways, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    view_.clip_needed = c.clip_needed;
    view_.view_kind = c.view_kind;
    g_clip_options = c.options;
    ASSERT_EQ(clip_device_line(20, 80, 400, 80), 1);
    const Line expected = c.clipped ? Line{100, 80, 299, 80} : Line{20, 80, 400, 80};
    EXPECT_TRUE(same_line(g_clipped_line, expected)) << describe(g_clipped_line);
  }
}

TEST_F(LineClipTest, ClippedLineGoesToTheVirtualScreenWhenAsked) {
  g_clip_options = kClipToVirtualScreen;
  ASSERT_EQ(clip_device_line(20, 80, 200, 80), 1);
  EXPECT_TRUE(same_line(g_clipped_line, {0, 150, 500, 150})) << describe(g_clipped_line);
  EXPECT_EQ(clip_device_line(10, 60, 90, 140), 0);
}

TEST_F(LineClipTest, WindowPixelsConvertToTheVirtualScreenAndBack) {
  // Five virtual positions a pixel: every window pixel comes back from its virtual position.
  for (std::int32_t px = view_.window_left; px <= view_.window_right; ++px) {
    std::int32_t x = px;
    std::int32_t y = 77;
    window_to_virtual_point(&x, &y);
    ASSERT_EQ(x, (px - 100) * 5);
    ASSERT_EQ(y, 135);
    virtual_to_window_point(&x, &y);
    ASSERT_EQ(x, px);
    ASSERT_EQ(y, 77);
  }
}

TEST_F(LineClipTest, VirtualPositionsCoverTheWindowWithoutGaps) {
  // Integral and fractional scales: walking the virtual screen visits every window pixel in
  // order, from the left edge to the right one.
  for (std::int32_t virtual_width : {1000, 733, 200}) {
    SCOPED_TRACE(virtual_width);
    view_.virtual_width = virtual_width;
    view_.virtual_x_factor = virtual_width / 200.0;
    std::int32_t previous = view_.window_left - 1;
    for (std::int32_t v = 0; v < virtual_width; ++v) {
      std::int32_t x = v;
      std::int32_t y = 0;
      virtual_to_window_point(&x, &y);
      ASSERT_TRUE(x == previous || x == previous + 1) << v << " gave " << x;
      previous = x;
    }
    EXPECT_EQ(previous, view_.window_right);
  }
}

TEST_F(LineClipTest, VirtualPositionsOutsideTheScreenAreReported) {
  struct Case {
    std::int32_t x;
    std::int32_t y;
    size_t reports;
  };
  const Case cases[] = {
      {999, 499, 0},     // the last virtual position
      {-10, 0, 0},       // left of the window but still on the screen
      {1000, 0, 1},      // at the virtual width
      {3000, 0, 2},      // and beyond the screen's width
      {-1000, 0, 1},     // left of the screen
      {0, 2500, 2},      // above the virtual height and the screen
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    std::int32_t x = c.x;
    std::int32_t y = c.y;
    virtual_to_window_point(&x, &y);
    expectReports(ReportKind::Assertion, c.reports);
    // The computed position is kept either way.
    EXPECT_EQ(x, static_cast<std::int32_t>((c.x + 0.5) * 200.0 / 1000.0 + 100));
  }
}

TEST_F(LineClipTest, WithoutAViewportLinesPassUnchanged) {
  g_current_viewport = nullptr;
  g_clip_options = kClipAlways | kClipToVirtualScreen;
  EXPECT_EQ(clip_device_line(1, 2, 3000, 4), 1);
  EXPECT_TRUE(same_line(g_clipped_line, {1, 2, 3000, 4}));
  std::int32_t x = 5;
  std::int32_t y = 6;
  window_to_virtual_point(&x, &y);
  EXPECT_EQ(x, 5);
  EXPECT_EQ(y, 6);
  expectReports(ReportKind::Assertion, 2);
}

TEST_F(LineClipTest, ResetRestoresTheStartUpOptions) {
  g_clip_options = kClipAlways;
  reset_line_clip_state();
  EXPECT_EQ(g_clip_options, kClipToVirtualScreen);
}

}  // namespace
}  // namespace tracery
