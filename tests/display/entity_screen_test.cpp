// The entity drawing on the screen: the session's view and its pixel mapping, entities written
// into the view's display file as they are drawn, and previews drawn by exclusive or and erased
// exactly once. The screen is the raster driver's, in process.
#include "display/entity_screen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "display/device_output.h"
#include "display/display_driver.h"
#include "display/display_files.h"
#include "display/entity_display_state.h"
#include "display/entity_drawing.h"
#include "display/vector_output.h"
#include "display/raster_display_driver.h"
#include "display/regeneration.h"
#include "foundation/entity_record.h"
#include "foundation/viewport_record.h"
#include "support/recording_display_driver.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

constexpr int kWidth = 240;
constexpr int kHeight = 120;
// The limits (0,0)-(12,9) fitted to a 2:1 screen: 9 units high, from the lower left corner.
constexpr double kUnitsPerPixel = 9.0 / kHeight;

class EntityScreenTest : public testing::TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    ASSERT_EQ(driver_.openScreen(kWidth, kHeight), 0);
    g_display_driver = &driver_;
    g_entity_display_services.layer_linetype = [](int) { return 0; };  // continuous
    ASSERT_EQ(start_screen_views(), 0);
  }
  void TearDown() override {
    g_display_driver = nullptr;
    TraceryTest::TearDown();
  }
  // The current entity: a line on layer 0 in colour 3.
  static void setLine(const Point3& a, const Point3& b) {
    begin_line_record();
    g_current_entity.point1 = a;
    g_current_entity.point2 = b;
  }
  static void begin_line_record() {
    g_current_entity = EntityRecord{};
    g_current_entity.type = kCoreLine;
    g_current_entity.layer = 0;
    g_current_entity.colour = 3;
    g_current_entity.linetype = kLinetypeByBlock;
  }
  std::vector<std::uint8_t> pixels() const { return driver_.surface().pixels(); }
  int lit() const {
    int n = 0;
    for (std::uint8_t p : driver_.surface().pixels()) n += p != 0;
    return n;
  }
  // The colour drawn at a drawing point (within a pixel: the first non-zero one), else 0.
  std::uint8_t pixelAt(double x, double y) const {
    int px, py;
    EXPECT_EQ(screen_point_to_pixel(Point3{x, y, 0.0}, &px, &py), 0);
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        if (std::uint8_t p = driver_.surface().pixel(px + dx, py + dy)) return p;
    return 0;
  }
  RasterDisplayDriver driver_;
};

TEST_F(EntityScreenTest, TheSessionViewFitsTheLimitsAndMapsPointsToPixelsAndBack) {
  EXPECT_EQ(g_viewport_list, &g_sheet_viewport);
  EXPECT_EQ(g_current_viewport, &g_sheet_viewport);
  EXPECT_EQ(g_sheet_viewport.next_viewport, nullptr);
  const struct {
    Point3 point;
    int x, y;  // its pixel, y downwards
  } cases[] = {
      {{1.0, 1.0, 0.0}, 13, 106},
      {{9.0, 8.0, 0.0}, 120, 13},
      {{0.05, 0.05, 0.0}, 0, 119},
      {{17.9, 8.9, 0.0}, 238, 1},
  };
  for (const auto& c : cases) {
    int x, y;
    ASSERT_EQ(screen_point_to_pixel(c.point, &x, &y), 0);
    EXPECT_NEAR(x, c.x, 1) << c.point.x << "," << c.point.y;
    EXPECT_NEAR(y, c.y, 1) << c.point.x << "," << c.point.y;
    Point3 back;
    screen_pixel_to_point(x, y, &back);
    EXPECT_NEAR(back.x, c.point.x, 1.5 * kUnitsPerPixel);
    EXPECT_NEAR(back.y, c.point.y, 1.5 * kUnitsPerPixel);
    EXPECT_EQ(back.z, 0.0);
  }
  // A pixel outside the view is taken at the view's edge.
  Point3 edge;
  screen_pixel_to_point(-50, kHeight + 50, &edge);
  EXPECT_NEAR(edge.x, 0.0, 1.5 * kUnitsPerPixel);
  EXPECT_NEAR(edge.y, 0.0, 1.5 * kUnitsPerPixel);
}

TEST_F(EntityScreenTest, ADrawnEntityGoesToTheScreenAndIntoTheViewsDisplayFile) {
  setLine({1.0, 1.0, 0.0}, {9.0, 8.0, 0.0});
  const int32_t before = g_sheet_viewport.display_file.length;
  draw_current_entity_into_views();
  EXPECT_EQ(pixelAt(5.0, 4.5), 3);
  EXPECT_GT(lit(), 50);
  EXPECT_GT(g_sheet_viewport.display_file.length, before);
  // Replaying the view's file draws the same pixels again.
  const std::vector<std::uint8_t> drawn = pixels();
  clear_view_pixels(g_sheet_viewport);
  EXPECT_EQ(lit(), 0);
  EXPECT_GT(replay_view_display_file(g_sheet_viewport), 0);
  EXPECT_EQ(pixels(), drawn);
}

// An entity drawing itself fills an area, then changes colour for its outline: the fill stays
// among the entity's records, so that a replay from the entity's position draws it again.
TEST_F(EntityScreenTest, AColourChangeInsideAnEntityKeepsItsEarlierRecordsInTheEntity) {
  begin_line_record();
  ViewportRecord& view = g_sheet_viewport;
  ViewportRecord* const saved_work = g_viewport_work_list;
  ViewportRecord* const saved_current = g_current_viewport;
  const DeviceVectorHook device = g_device_vector_hook;
  const VectorOutputHook begin = g_vector_output_hook;
  const EntityEndHook end = g_entity_end_hook;
  view.next_work = nullptr;
  g_viewport_work_list = g_current_viewport = &view;
  g_device_vector_hook = write_device_output;
  g_vector_output_hook = begin_entity_display;
  g_entity_end_hook = end_entity_display;
  g_polygon_fill_code = 2;  // faces reach the display file as corner lists and are filled
  g_output_kind = 1;
  g_effective_layer = 0;
  g_effective_colour = 3;
  const int32_t start = display_file_length(view);
  begin_entity_display(1, 0, 3, kNullId);
  const DrawContext& context = display_draw_context();
  const Point3 square[4] = {{2.0, 2.0, 0.0}, {6.0, 2.0, 0.0}, {2.0, 6.0, 0.0}, {6.0, 6.0, 0.0}};
  context.filled_quad(square);
  context.colour(5);
  context.line({1.0, 1.0, 0.0}, {9.0, 1.0, 0.0}, Vector3{0.0, 0.0, 0.0});
  end_entity_display(1);
  g_device_vector_hook = device;
  g_vector_output_hook = begin;
  g_entity_end_hook = end;
  g_viewport_work_list = saved_work;
  g_current_viewport = saved_current;

  EXPECT_EQ(pixelAt(4.0, 4.0), 3);
  EXPECT_EQ(pixelAt(5.0, 1.0), 5);
  EXPECT_EQ(view.display_file.entity_position, start);
  clear_view_pixels(view);
  ASSERT_EQ(lit(), 0);
  ASSERT_GT(replay_display_records(view, view.display_file.entity_position), 0);
  EXPECT_EQ(pixelAt(4.0, 4.0), 3);
  EXPECT_EQ(pixelAt(5.0, 1.0), 5);
}

TEST_F(EntityScreenTest, APreviewIsDrawnByExclusiveOrAndErasedExactlyOnce) {
  setLine({1.0, 1.0, 0.0}, {9.0, 8.0, 0.0});
  draw_current_entity_into_views();
  const std::vector<std::uint8_t> drawing = pixels();
  const int32_t file_length = g_sheet_viewport.display_file.length;
  for (int kind : {0, 1}) {
    open_preview();
    if (kind == 0) {
      // A rubber band crossing the line.
      draw_line_preview({1.0, 8.0, 0.0}, {9.0, 1.0, 0.0});
    } else {
      setLine({1.0, 8.0, 0.0}, {9.0, 1.0, 0.0});
      draw_current_entity_preview();
    }
    EXPECT_EQ(g_preview_shown, 1) << kind;
    EXPECT_NE(pixels(), drawing) << kind;
    EXPECT_NE(pixelAt(2.0, 7.125), 0) << kind;  // on the preview
    // Drawing it again moves it: the old one is taken away first.
    if (kind == 0) draw_line_preview({1.0, 8.0, 0.0}, {5.0, 8.0, 0.0});
    else draw_current_entity_preview();
    erase_preview();
    EXPECT_EQ(g_preview_shown, 0) << kind;
    EXPECT_EQ(pixels(), drawing) << kind;
    // A second erase finds nothing to take away (a second exclusive or would draw it again).
    erase_preview();
    close_preview();
    EXPECT_EQ(pixels(), drawing) << kind;
    // The preview's records are gone from the file.
    EXPECT_EQ(g_sheet_viewport.display_file.length, file_length) << kind;
  }
  // The entity drawn after a preview replays alone.
  clear_view_pixels(g_sheet_viewport);
  replay_view_display_file(g_sheet_viewport);
  EXPECT_EQ(pixels(), drawing);
}

// The stop of a shifted replay: asked with the records drawn so far, it answers 1 from the given
// count on (0: never).
long g_stop_at = 0;
long g_stop_asked = 0;
int stop_at_count(long records) {
  ++g_stop_asked;
  return g_stop_at > 0 && records >= g_stop_at ? 1 : 0;
}

// A moved preview is replayed at its new place; one cut short for newer input is left part-drawn,
// cannot be moved again, and its erasing takes away exactly what was shown.
TEST_F(EntityScreenTest, AShiftedPreviewCutShortIsErasedExactly) {
  setLine({1.0, 1.0, 0.0}, {9.0, 8.0, 0.0});
  draw_current_entity_into_views();
  const std::vector<std::uint8_t> drawing = pixels();
  const Point3 zigzag[] = {{1, 2, 0}, {3, 6, 0}, {5, 2, 0}, {7, 6, 0}, {9, 2, 0}, {11, 6, 0}};
  const struct {
    long stop_at;
    int answer;
  } cases[] = {{0, 1}, {2, -1}, {1, -1}, {5, 1}, {4, -1}};  // five records: the last look comes before the fifth
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stop_at);
    open_preview();
    draw_path_preview(zigzag, 6, 0);
    const std::vector<std::uint8_t> at_first = pixels();
    ASSERT_NE(at_first, drawing);
    g_stop_at = c.stop_at;
    g_stop_asked = 0;
    // One unit to the right and half a unit up.
    EXPECT_EQ(shift_preview({0, 0, 0}, {1, 0.5, 0}, stop_at_count), c.answer);
    EXPECT_NE(pixels(), at_first);
    EXPECT_EQ(g_preview_shown, 1);
    if (c.answer < 0) {
      // Part-drawn: no further shift.
      EXPECT_EQ(shift_preview({0, 0, 0}, {2, 0.5, 0}, nullptr), 0);
    } else {
      EXPECT_GE(g_stop_asked, 1);
      // Moved back, the preview is where it was drawn.
      g_stop_at = 0;
      EXPECT_EQ(shift_preview({1, 0.5, 0}, {1, 0.5, 0}, stop_at_count), 1);
      EXPECT_EQ(shift_preview({0, 0, 0}, {0, 0, 0}, nullptr), 1);
      EXPECT_EQ(pixels(), at_first);
    }
    erase_preview();
    EXPECT_EQ(pixels(), drawing);
    close_preview();
    EXPECT_EQ(pixels(), drawing);
  }
}

TEST_F(EntityScreenTest, TheRubberBandFollowsThePointerOnlyWhileABaseIsSet) {
  int bx, by;
  ASSERT_EQ(screen_point_to_pixel(Point3{10.0, 5.0, 0.0}, &bx, &by), 0);
  rubber_band_follow_pointer(bx, by);
  EXPECT_EQ(lit(), 0);
  const Point3 base{2.0, 2.0, 0.0};
  set_rubber_band_base(&base);
  rubber_band_follow_pointer(bx, by);
  EXPECT_NE(pixelAt(6.0, 3.5), 0);
  const int one = lit();
  rubber_band_follow_pointer(bx, by - 20);
  EXPECT_EQ(pixelAt(6.0, 3.5), 0);  // the old band is gone
  EXPECT_NEAR(lit(), one, 10);
  set_rubber_band_base(nullptr);
  EXPECT_EQ(lit(), 0);
  rubber_band_follow_pointer(bx, by);
  EXPECT_EQ(lit(), 0);
}

TEST_F(EntityScreenTest, AFacesInvisibleEdgesStayOffTheScreen) {
  for (int16_t bits : {0, 2, 5, 15}) {
    clear_view_pixels(g_sheet_viewport);
    g_current_entity = EntityRecord{};
    g_current_entity.type = kCoreFace3d;
    g_current_entity.colour = 4;
    g_current_entity.linetype = kLinetypeByBlock;
    g_current_entity.point1 = {1.0, 1.0, 0.0};
    g_current_entity.point2 = {9.0, 1.0, 0.0};
    g_current_entity.point3 = {9.0, 8.0, 0.0};
    g_current_entity.point4 = {1.0, 8.0, 0.0};
    g_current_entity.fit_type = bits;
    draw_current_entity_into_views();
    // The middle of each edge: bit 1 the edge from the first corner, 2 the second, ...
    const double middles[4][2] = {{5.0, 1.0}, {9.0, 4.5}, {5.0, 8.0}, {1.0, 4.5}};
    for (int edge = 0; edge < 4; ++edge) {
      const bool invisible = (bits >> edge) & 1;
      EXPECT_EQ(pixelAt(middles[edge][0], middles[edge][1]), invisible ? 0 : 4) << bits << " edge " << edge;
    }
  }
}

TEST_F(EntityScreenTest, WithoutAGraphicsScreenThereIsNoView) {
  g_viewport_list = nullptr;
  g_current_viewport = nullptr;
  g_display_driver = nullptr;
  EXPECT_EQ(start_screen_views(), -1);
  EXPECT_EQ(g_viewport_list, nullptr);
  // Drawing and previews have nowhere to go and do nothing.
  setLine({1.0, 1.0, 0.0}, {9.0, 8.0, 0.0});
  draw_current_entity_into_views();
  draw_current_entity_preview();
  EXPECT_EQ(g_preview_shown, 0);
  EXPECT_EQ(preview_can_drag(), 0);
}

// The drawing logged by a driver with the test screen's size.
class LoggedScreen : public testing::RecordingDisplayDriver {
 public:
  void screenSize(int* width, int* height) const override {
    *width = kWidth;
    *height = kHeight;
  }
};

// The session's view has a virtual screen larger than its pixels, so its display file holds
// vectors that reach past the view: each is drawn as it stands inside the view, dropped wholly
// outside it and drawn under the driver's clip rectangle on the view's pixel box when it crosses
// the edge; during a replay in part the clip is that part of the box and stays on after.
using EntityScreenSinkTest = testing::TraceryTest;

TEST_F(EntityScreenSinkTest, VectorsAreHeldInTheViewsPixelBox) {
  LoggedScreen screen;
  g_display_driver = &screen;
  ASSERT_EQ(start_screen_views(), 0);
  ViewportRecord& v = g_sheet_viewport;
  EXPECT_EQ(v.virtual_screen_coords, 1);
  EXPECT_GT(v.virtual_width, kWidth);
  EXPECT_GT(v.window_right - v.window_left + 1, kWidth) << "more integers than pixels across";
  const int32_t l = v.window_left, b = v.window_lower, r = v.window_right, t = v.window_upper;
  const std::string box = "clip 1 0 0 " + std::to_string(kWidth - 1) + " " + std::to_string(kHeight - 1);
  struct Case {
    const char* what;
    int32_t x1, y1, x2, y2;
    int limit_on;
    std::vector<std::string> calls;  // what the driver is asked, the vector written as "vector"
  } cases[] = {
      {"inside", l + 10, b + 10, r - 10, t - 10, 0, {"vector"}},
      {"wholly left of the view", l - 500, b, l - 10, t, 0, {}},
      {"wholly above the view", l, t + 50, r, t + 900, 0, {}},
      {"crossing the left edge", l - 500, b + 10, l + 500, b + 10, 0, {box, "vector", "clip 0 0 0 0 0"}},
      {"crossing within a part replayed", l + 10, b + 10, r - 10, t - 10, 1,
       {"clip 1 20 30 40 50", "vector", "clip 1 20 30 40 50"}},
  };
  for (const Case& c : cases) {
    g_replay_pixel_limit_on = c.limit_on;
    const int32_t part[4] = {20, 30, 40, 50};
    for (int k = 0; k < 4; ++k) g_replay_pixel_limit[k] = part[k];
    testing::clear_recorded_display_calls();
    screen_replay_vector(v, c.x1, c.y1, c.x2, c.y2, 3);
    std::vector<std::string> calls;
    for (const std::string& call : testing::recorded_display_calls())
      calls.push_back(call.rfind("vector ", 0) == 0 ? "vector" : call);
    EXPECT_EQ(calls, c.calls) << c.what;
  }
  g_replay_pixel_limit_on = 0;
  g_display_driver = nullptr;
}

}  // namespace
}  // namespace tracery
