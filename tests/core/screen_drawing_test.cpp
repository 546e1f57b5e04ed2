// The entity drawing installed behind the core's hooks: a drag's preview follows its callback on
// the screen and is erased once; a regeneration asked inside a nested command waits.
#include "core/screen_drawing.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/command_loop.h"
#include "core/drag_loop.h"
#include "core/event_queue.h"
#include "core/event_services.h"
#include "core/line_reader.h"
#include "core/new_entity.h"
#include "core/point_entry.h"
#include "foundation/input_services.h"
#include "platform/raster_surface.h"
#include "support/recording_display_driver.h"
#include "display/display_driver.h"
#include "display/entity_display_state.h"
#include "display/entity_screen.h"
#include "display/raster_display_driver.h"
#include "display/view_change.h"
#include "foundation/base_services.h"
#include "foundation/entity_record.h"
#include "drawing/header_globals.h"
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

// ---- LINE with scripted pointer events, through the recording driver ------------------------

// The recording driver with a graphics screen of the test's size.
class RecordingScreen : public testing::RecordingDisplayDriver {
 public:
  void screenSize(int* width, int* height) const override {
    *width = kWidth;
    *height = kHeight;
  }
};

struct Segment {
  Point3 a, b;
};
std::vector<Segment> g_segments;
int keep_segment() {
  g_segments.push_back({g_current_entity.point1, g_current_entity.point2});
  return 0;
}
std::string g_keys;
size_t g_key_at = 0;
int next_key() { return g_key_at < g_keys.size() ? static_cast<unsigned char>(g_keys[g_key_at++]) : -1; }

class ScriptedPickTest : public testing::TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    loadMessages();
    set_output_sink(capture);
    g_segments.clear();
    g_display_driver = &driver_;
    g_entity_display_services.layer_linetype = [](int) { return 0; };
    install_screen_drawing();
    install_point_entry();
    g_new_entity_hooks.append = keep_segment;  // no database: the segments are kept here
    ASSERT_EQ(start_screen_views(), 0);
    testing::clear_recorded_display_calls();
  }
  void TearDown() override {
    set_output_sink(nullptr);
    g_display_driver = nullptr;
    TraceryTest::TearDown();
  }
  // The vectors the driver drew, as "x1 y1 x2 y2 colour".
  static std::vector<std::string> vectors() {
    std::vector<std::string> out;
    for (const std::string& c : testing::recorded_display_calls())
      if (c.rfind("vector ", 0) == 0) out.push_back(c.substr(7));
    return out;
  }
  RecordingScreen driver_;
};

TEST_F(ScriptedPickTest, PickedPointsMakeTheSegmentAndTheRubberBandIsDrawnAndErasedOnce) {
  int ax, ay, bx, by, mx, my;
  ASSERT_EQ(screen_point_to_pixel(Point3{1.0, 1.0, 0.0}, &ax, &ay), 0);
  ASSERT_EQ(screen_point_to_pixel(Point3{9.0, 8.0, 0.0}, &bx, &by), 0);
  ASSERT_EQ(screen_point_to_pixel(Point3{5.0, 2.0, 0.0}, &mx, &my), 0);
  set_answer_source(read_input_line);
  g_keys = "\n";  // ends the command after the picks
  g_key_at = 0;
  set_key_source(next_key);
  post_pick_event(kDeviceMouse, ax, ay, 0);
  post_motion_event(kDeviceMouse, mx, my, 0);
  post_pick_event(kDeviceMouse, bx, by, 0);
  create_entity_of_current_type_here(kCoreLine);

  ASSERT_EQ(g_segments.size(), 1u) << g_printed;
  const double tolerance = 1.5 * 9.0 / kHeight;
  EXPECT_NEAR(g_segments[0].a.x, 1.0, tolerance);
  EXPECT_NEAR(g_segments[0].a.y, 1.0, tolerance);
  EXPECT_NEAR(g_segments[0].b.x, 9.0, tolerance);
  EXPECT_NEAR(g_segments[0].b.y, 8.0, tolerance);

  // The band to the motion's pixel, drawn by exclusive or, then the same vector once more to
  // take it away, then the committed segment in its own colour; nothing else.
  const int xor_white = kRasterXorBit | 7;
  const std::vector<std::string> drawn = vectors();
  ASSERT_EQ(drawn.size(), 3u) << ::testing::PrintToString(drawn);
  EXPECT_EQ(drawn[0], drawn[1]);
  int x1, y1, x2, y2, colour;
  ASSERT_EQ(std::sscanf(drawn[0].c_str(), "%d %d %d %d %d", &x1, &y1, &x2, &y2, &colour), 5);
  EXPECT_EQ(colour, xor_white);
  EXPECT_NEAR(x1, ax, 1);
  EXPECT_NEAR(y1, ay, 1);
  EXPECT_NEAR(x2, mx, 1);
  EXPECT_NEAR(y2, my, 1);
  ASSERT_EQ(std::sscanf(drawn[2].c_str(), "%d %d %d %d %d", &x1, &y1, &x2, &y2, &colour), 5);
  EXPECT_EQ(colour & kRasterXorBit, 0);
  EXPECT_NEAR(x1, ax, 1);
  EXPECT_NEAR(y1, ay, 1);
  EXPECT_NEAR(x2, bx, 1);
  EXPECT_NEAR(y2, by, 1);
}

}  // namespace
}  // namespace tracery
