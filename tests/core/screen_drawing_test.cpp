// The entity drawing installed behind the core's hooks: a drag's preview follows its callback on
// the screen and is erased once; a regeneration asked inside a nested command waits.
#include "core/screen_drawing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/command_loop.h"
#include "core/drag_loop.h"
#include "display/display_driver.h"
#include "display/entity_display_state.h"
#include "display/entity_screen.h"
#include "display/raster_display_driver.h"
#include "display/view_change.h"
#include "foundation/base_services.h"
#include "foundation/entity_record.h"
#include "foundation/header_globals.h"
#include "foundation/messages.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

constexpr int kWidth = 240;
constexpr int kHeight = 120;

std::string g_printed;
void capture(const char* text) { g_printed += text; }

class ScreenDrawingTest : public testing::TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    loadMessages();
    g_printed.clear();
    set_output_sink(capture);
    ASSERT_EQ(driver_.openScreen(kWidth, kHeight), 0);
    g_display_driver = &driver_;
    g_entity_display_services.layer_linetype = [](int) { return 0; };  // continuous
    install_screen_drawing();
    ASSERT_EQ(start_screen_views(), 0);
    self_ = this;
  }
  void TearDown() override {
    self_ = nullptr;
    set_output_sink(nullptr);
    g_display_driver = nullptr;
    TraceryTest::TearDown();
  }
  static void setLine(const Point3& a, const Point3& b) {
    g_current_entity = EntityRecord{};
    g_current_entity.type = kCoreLine;
    g_current_entity.colour = 2;
    g_current_entity.linetype = kLinetypeByBlock;
    g_current_entity.point1 = a;
    g_current_entity.point2 = b;
  }

 public:
  bool shownAt(double x, double y) const {
    int px, py;
    EXPECT_EQ(screen_point_to_pixel(Point3{x, y, 0.0}, &px, &py), 0);
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        if (driver_.surface().pixel(px + dx, py + dy)) return true;
    return false;
  }
  static inline ScreenDrawingTest* self_ = nullptr;
  RasterDisplayDriver driver_;
  std::vector<std::string> seen_;
};

// Moves the line's end to (2 + 3 * call, 7) on every call and answers 5 on the fourth.
int g_call = 0;
int move_end(DragCursor*) {
  int& call = g_call;
  ScreenDrawingTest* t = ScreenDrawingTest::self_;
  // What the screen shows now: the preview of the previous end only.
  if (call >= 1) {
    const double previous = 2.0 + 3.0 * (call - 1);
    std::string seen = t->shownAt((1.0 + previous) / 2.0, 4.0) ? "at " : "not at ";
    seen += std::to_string(static_cast<int>(previous));
    if (call >= 2) {
      const double older = 2.0 + 3.0 * (call - 2);
      seen += t->shownAt((1.0 + older) / 2.0, 4.0) ? " and at older" : "";
    }
    t->seen_.push_back(seen);
  }
  if (call == 3) return 5;
  g_current_entity.point2 = Point3{2.0 + 3.0 * call, 7.0, 0.0};
  ++call;
  return kDragMoved;
}

TEST_F(ScreenDrawingTest, ADragPreviewFollowsTheCallbackAndLeavesTheScreenAsItWas) {
  // A line already on the screen, under the previews.
  setLine({0.5, 2.5, 0.0}, {11.5, 2.5, 0.0});
  draw_current_entity_into_views();
  const std::vector<std::uint8_t> before = driver_.surface().pixels();
  g_drag_mode = 1;
  g_call = 0;
  setLine({1.0, 1.0, 0.0}, {1.0, 1.0, 0.0});
  EXPECT_EQ(run_drag_loop(kDragAtOnce, move_end, nullptr, nullptr, nullptr), 5);
  EXPECT_EQ(seen_, (std::vector<std::string>{"at 2", "at 5", "at 8"}));
  EXPECT_EQ(g_drag_state, 0);
  EXPECT_EQ(g_preview_shown, 0);
  EXPECT_EQ(driver_.surface().pixels(), before);
}

TEST_F(ScreenDrawingTest, ARegenerationAskedInsideANestedCommandWaitsForTheTopLevel) {
  setLine({1.0, 1.0, 0.0}, {9.0, 8.0, 0.0});
  draw_current_entity_into_views();
  g_command_nesting = 3;  // a transparent command inside a command
  request_regeneration();
  EXPECT_EQ(g_rebuild_pending, 1);
  EXPECT_NE(g_printed.find(lookup_message(kViewChangeGroup, kRebuildPostponedId)), std::string::npos) << g_printed;
  // The screen was not touched.
  EXPECT_TRUE(shownAt(5.0, 4.5));
  g_printed.clear();
  request_regeneration();
  EXPECT_EQ(g_printed, "");  // said once
  g_command_nesting = 1;
  request_regeneration();
  EXPECT_EQ(g_rebuild_pending, 0);
  // The rebuild cleared the view and drew the drawing (an empty database here) again.
  EXPECT_FALSE(shownAt(5.0, 4.5));
}

}  // namespace
}  // namespace tracery
