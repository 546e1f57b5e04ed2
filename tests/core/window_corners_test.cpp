#include <algorithm>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "core/point_entry.h"
#include "core/typed_input.h"
#include "core/window_corners.h"
#include "display/view_frames.h"
#include "display/view_transform.h"
#include "foundation/viewport_record.h"
#include "foundation/base_services.h"
#include "foundation/input_services.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

std::deque<std::string> g_answers;
std::string g_printed;

int queued_answer(char* buffer, size_t size) {
  if (g_answers.empty()) return -1;
  copy_text_bounded(buffer, g_answers.front().c_str(), size - 1);
  g_answers.pop_front();
  return 0;
}
void capture_output(const char* text) { g_printed += text; }
// Display integers of the test: ten per drawing unit, no point hidden.
int tenfold(const Point3& p, int32_t* x, int32_t* y) {
  *x = static_cast<int32_t>(p.x * 10.0);
  *y = static_cast<int32_t>(p.y * 10.0);
  return 1;
}

class WindowCornersTest : public TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    loadMessages();
    g_answers.clear();
    g_printed.clear();
    set_answer_source(queued_answer);
    set_output_sink(capture_output);
    install_point_entry();
    g_selection_display_converter = tenfold;
  }
  void TearDown() override {
    set_output_sink(nullptr);
    TraceryTest::TearDown();
  }
  static bool printed(const char* text) { return g_printed.find(text) != std::string::npos; }
};

TEST_F(WindowCornersTest, CornersInEitherOrder) {
  struct Case {
    const char* a;
    const char* b;
    int flags;
    double x1, y1, x2, y2;
  } cases[] = {
      {"1,1", "3,4", 0, 10, 10, 30, 40},
      {"3,4", "1,1", 0, 10, 10, 30, 40},
      {"3,1", "1,4", 0, 10, 10, 30, 40},
      {"3,4", "1,1", kCornersKeepOrder, 30, 40, 10, 10},
  };
  for (const Case& c : cases) {
    g_last_point = {7.0, 7.0, 0.0};
    g_answers = {c.a, c.b};
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    ASSERT_EQ(get_window_corners(c.flags, &x1, &y1, &x2, &y2), kInputValue) << c.a << " " << c.b << g_printed;
    EXPECT_EQ(x1, c.x1);
    EXPECT_EQ(y1, c.y1);
    EXPECT_EQ(x2, c.x2);
    EXPECT_EQ(y2, c.y2);
    EXPECT_EQ(g_last_point.x, 7.0) << "the last point is restored";
  }
  // The first corner may be the last point; a cancel passes through.
  g_last_point = {5.0, 5.0, 0.0};
  g_answers = {"@1,1"};
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  ASSERT_EQ(get_window_corners(kCornersFirstIsLast, &x1, &y1, &x2, &y2), kInputValue);
  EXPECT_EQ(x1, 50);
  EXPECT_EQ(x2, 60);
  g_answers = {"1,1"};
  EXPECT_EQ(get_window_corners(0, &x1, &y1, &x2, &y2), kInputCancelled);
}

TEST_F(WindowCornersTest, FenceAcceptsCrossingEdgesAndPolygonRefusesThem) {
  // A bow tie: the third edge crosses the first.
  std::vector<PolygonEdge> edges;
  int count = 0;
  g_answers = {"0,0", "4,0", "0,4", "4,4", ""};
  EXPECT_EQ(ask_selection_polygon(kRequestFence, &edges, &count), kPolygonFence) << g_printed;
  EXPECT_EQ(count, 3);
  EXPECT_EQ(edges.size(), 3u);

  g_printed.clear();
  g_answers = {"0,0", "4,0", "0,4", "4,4", "4,5", ""};
  // No edge given crosses an earlier one, but the closing edge from 4,5 back to 0,0 would cross
  // 4,0 -> 0,4: the empty answer is refused, and the end of input cancels.
  EXPECT_EQ(ask_selection_polygon(kRequestPolygonA, &edges, &count), 0) << g_printed;
  EXPECT_TRUE(printed("The edges of a polygon must not cross.")) << g_printed;

  g_printed.clear();
  g_answers = {"0,0", "4,0", "4,4", "2,-1", "0,4", ""};
  EXPECT_EQ(ask_selection_polygon(kRequestPolygonB, &edges, &count), kPolygonB) << g_printed;
  EXPECT_TRUE(printed("The edges of a polygon must not cross.")) << "4,4 -> 2,-1 crosses 0,0 -> 4,0";
  ASSERT_EQ(edges.size(), 3u);
  EXPECT_EQ(edges[2].x1, 40);
  EXPECT_EQ(edges[2].y2, 40);
}

TEST_F(WindowCornersTest, ZeroEdgesAndUndo) {
  std::vector<PolygonEdge> edges;
  int count = 0;
  g_answers = {"1,1", "1,1", "2,1", "U", "U", "U", "3,3", "4,3", ""};
  EXPECT_EQ(ask_selection_polygon(kRequestFence, &edges, &count), kPolygonFence) << g_printed;
  EXPECT_TRUE(printed("The edge has no length.")) << g_printed;
  ASSERT_EQ(edges.size(), 1u);  // undone to no vertex, then 3,3 -> 4,3
  EXPECT_EQ(edges[0].x1, 30);
  EXPECT_EQ(edges[0].x2, 40);
  EXPECT_EQ(count, 1);
  // An undo with no vertex is no keyword; it is refused as text.
  const size_t first_prompts = std::count(g_printed.begin(), g_printed.end(), 'F');
  EXPECT_GE(first_prompts, 2u) << "the first prompt is shown again after the only vertex is undone";
  EXPECT_TRUE(printed("Requires a point, Undo or an empty answer.")) << g_printed;
}

// Without a converter the corners go through the current view: in perspective a corner at or
// beyond the eye is refused with its message and asked again, one in front of it is taken.
TEST_F(WindowCornersTest, TheViewRefusesCornersBehindTheEyeInPerspective) {
  g_selection_display_converter = nullptr;
  ViewportRecord vp{};
  vp.pixel_box[2] = 639;
  vp.pixel_box[3] = 479;
  vp.aspect_ratio = 640.0 / 480.0;
  vp.view_height = 10.0;
  vp.lens_length = 50.0;
  vp.view_direction = {0.0, 0.0, 10.0};  // the eye 10 units above the target
  g_current_viewport = &vp;
  g_viewport_list = &vp;
  struct Case {
    int16_t mode;
    Point3 first;
    bool refused;
  } cases[] = {
      {kViewModePerspective, {0, 0, 20}, true},      // above the eye
      {kViewModePerspective, {0, 0, 10}, true},      // at the eye
      {kViewModePerspective, {0, 0, 9.9995}, true},  // past the front limit, just short of the eye
      {kViewModePerspective, {3, 3, 5}, false},
      {0, {3, 3, 20}, false},  // a parallel view shows every depth
  };
  for (const Case& c : cases) {
    vp.view_mode = c.mode;
    update_view_matrices();
    update_view_transform(0);
    g_printed.clear();
    char first[64];
    std::snprintf(first, sizeof first, "%g,%g,%g", c.first.x, c.first.y, c.first.z);
    g_answers = {first, "1,1", "2,2"};
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    ASSERT_EQ(get_window_corners(0, &x1, &y1, &x2, &y2), kInputValue) << first << g_printed;
    EXPECT_EQ(printed("That point lies behind the viewer."), c.refused) << first << " " << c.mode << g_printed;
    // A refused first corner is asked again: 1,1 and 2,2 make the box; else the first corner
    // and 1,1 do.
    const Point3 a = c.refused ? Point3{1, 1, 0} : c.first;
    const Point3 b = c.refused ? Point3{2, 2, 0} : Point3{1, 1, 0};
    int32_t ax, ay, bx, by;
    ASSERT_EQ(view_display_point(a, &ax, &ay), 1);
    ASSERT_EQ(view_display_point(b, &bx, &by), 1);
    EXPECT_EQ(x1, std::min(ax, bx)) << first;
    EXPECT_EQ(y1, std::min(ay, by)) << first;
    EXPECT_EQ(x2, std::max(ax, bx)) << first;
    EXPECT_EQ(y2, std::max(ay, by)) << first;
    EXPECT_LT(x1, x2) << first;
  }
  int32_t x, y;
  vp.view_mode = kViewModePerspective;
  update_view_matrices();
  update_view_transform(0);
  EXPECT_EQ(view_display_point({0, 0, 20}, &x, &y), 0);
  g_current_viewport = nullptr;
  g_viewport_list = nullptr;
}

TEST(EdgeCrossingTest, TouchingIsNoCrossing) {
  const PolygonEdge a = {0, 0, 10, 0};
  EXPECT_EQ(edges_cross(a, {5, -5, 5, 5}), 1);
  EXPECT_EQ(edges_cross(a, {10, 0, 10, 5}), 0);   // end to end
  EXPECT_EQ(edges_cross(a, {5, 0, 5, 5}), 0);     // touching in the middle
  EXPECT_EQ(edges_cross(a, {20, -5, 20, 5}), 0);  // beyond the end
  EXPECT_EQ(edges_cross(a, {2, 0, 8, 0}), 0);     // along the same line
}

}  // namespace
}  // namespace tracery
