#include "commands/create/sketch_command.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "bridge/entity_cursor.h"
#include "core/event_queue.h"
#include "core/event_services.h"
#include "core/input_events.h"
#include "core/line_reader.h"
#include "core/screen_drawing.h"
#include "core/tiled_viewports.h"
#include "display/display_driver.h"
#include "display/entity_display_state.h"
#include "display/entity_screen.h"
#include "display/viewport_chains.h"
#include "drawing/header_globals.h"
#include "foundation/entity_record.h"
#include "foundation/messages.h"
#include "foundation/viewport_record.h"
#include "support/drawing_fixture.h"
#include "support/recording_display_driver.h"
#include "support/scripted_events.h"

namespace tracery {
namespace {

struct Segment {
  SketchPixel a, b;
};

// The segments the merge makes of one stroke's points.
std::vector<Segment> merged(const std::vector<SketchPixel>& stroke) {
  SketchMerge merge;
  std::vector<Segment> out;
  SketchPixel a, b;
  for (const SketchPixel& p : stroke)
    if (merge.add(p, &a, &b)) out.push_back({a, b});
  if (merge.flush(&a, &b)) out.push_back({a, b});
  return out;
}

TEST(SketchMergeTest, StepsInOnePixelDirectionBecomeOneSegment) {
  struct Case {
    const char* what;
    std::vector<SketchPixel> stroke;
    std::vector<Segment> segments;
  };
  const Case cases[] = {
      {"horizontal steps", {{0, 5}, {4, 5}, {8, 5}, {12, 5}, {16, 5}}, {{{0, 5}, {16, 5}}}},
      {"vertical steps downwards", {{3, 0}, {3, 4}, {3, 9}, {3, 20}}, {{{3, 0}, {3, 20}}}},
      {"a 2:1 slope in steps of different lengths", {{0, 0}, {4, 2}, {6, 3}, {12, 6}}, {{{0, 0}, {12, 6}}}},
      {"a turn starts a new segment",
       {{0, 0}, {4, 0}, {8, 0}, {8, 4}, {8, 8}},
       {{{0, 0}, {8, 0}}, {{8, 0}, {8, 8}}}},
      {"back the same way is a turn", {{0, 0}, {0, 4}, {0, 1}}, {{{0, 0}, {0, 4}}, {{0, 4}, {0, 1}}}},
      {"a slightly different slope is a turn", {{0, 0}, {4, 2}, {9, 4}}, {{{0, 0}, {4, 2}}, {{4, 2}, {9, 4}}}},
      {"one point makes nothing", {{7, 7}}, {}},
  };
  for (const Case& c : cases) {
    const std::vector<Segment> got = merged(c.stroke);
    ASSERT_EQ(got.size(), c.segments.size()) << c.what;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].a.x, c.segments[i].a.x) << c.what << " " << i;
      EXPECT_EQ(got[i].a.y, c.segments[i].a.y) << c.what << " " << i;
      EXPECT_EQ(got[i].b.x, c.segments[i].b.x) << c.what << " " << i;
      EXPECT_EQ(got[i].b.y, c.segments[i].b.y) << c.what << " " << i;
    }
  }
}

TEST(SketchMergeTest, CollinearityComparesReducedDirections) {
  EXPECT_EQ(sketch_steps_collinear({0, 0}, {2, -4}, {3, -6}), 1);
  EXPECT_EQ(sketch_steps_collinear({0, 0}, {2, -4}, {1, -2}), 0);  // reversed
  EXPECT_EQ(sketch_steps_collinear({0, 0}, {-5, 0}, {-6, 0}), 1);
  EXPECT_EQ(sketch_steps_collinear({0, 0}, {-5, 0}, {-4, 0}), 0);
  EXPECT_EQ(sketch_steps_collinear({0, 0}, {0, 0}, {1, 0}), 0);  // a step of no length
}

// A new stroke after a flush starts afresh: nothing of the last one is joined to it.
TEST(SketchMergeTest, AFlushEndsTheStroke) {
  SketchMerge merge;
  SketchPixel a, b;
  EXPECT_EQ(merge.add({0, 0}, &a, &b), 0);
  EXPECT_EQ(merge.add({4, 0}, &a, &b), 0);
  ASSERT_EQ(merge.flush(&a, &b), 1);
  EXPECT_EQ(b.x, 4);
  EXPECT_EQ(merge.flush(&a, &b), 0);
  EXPECT_EQ(merge.add({8, 0}, &a, &b), 0);
  EXPECT_EQ(merge.add({8, 4}, &a, &b), 0);
  ASSERT_EQ(merge.flush(&a, &b), 1);
  EXPECT_EQ(a.x, 8);
  EXPECT_EQ(a.y, 0);
}

// A 240 x 120 screen showing the limits (0,0)-(12,9); the tablet gives drawing units as they are.
class RecordingScreen : public testing::RecordingDisplayDriver {
 public:
  void screenSize(int* width, int* height) const override {
    *width = 240;
    *height = 120;
  }
};
int no_keys() { return -1; }

class SketchTabletTest : public testing::DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    g_display_driver = &driver_;
    g_entity_display_services.layer_linetype = [](int) { return 0; };
    install_screen_drawing();
    set_answer_source(read_input_line);
    set_key_source(no_keys);
    testing::g_scripted_events.clear();
    set_event_pump(testing::pump_one_scripted_event);
    g_model_space.limits_min[0] = g_model_space.limits_min[1] = 0.0;
    g_model_space.limits_max[0] = 12.0;
    g_model_space.limits_max[1] = 9.0;
    start_session_display();
    g_digitizer_mode = 1;
    g_digitizer_calibration.flags = kCalibrationDone;
    kept_raw_ = set_raw_digitizer(1);
  }
  void TearDown() override {
    set_raw_digitizer(kept_raw_);
    g_digitizer_mode = 0;
    g_digitizer_calibration.flags = 0;
    set_key_source(nullptr);
    set_event_pump(nullptr);
    g_display_driver = nullptr;
    DrawingTest::TearDown();
  }
  static std::vector<EntityRecord> lines() {
    std::vector<EntityRecord> found;
    rewind_entity_iterator();
    while (next_entity() == 0)
      if (g_current_entity.type == kCoreLine) {
        found.push_back(g_current_entity);
        found.back().object = nullptr;
        found.back().extended_data = nullptr;
      }
    close_current_entity();
    return found;
  }
  RecordingScreen driver_;
  int kept_raw_ = 0;
};

// With the tablet on, its positions draw: a level stroke from (2,2) to (6,2) records one line.
// The mouse, moved while the tablet draws, is refused.
TEST_F(SketchTabletTest, TheTabletDrawsAndTheMouseIsRefusedMeanwhile) {
  testing::post_keys("0.5\n");
  testing::post_tablet_pick(2, 2);
  testing::post_tablet_motion(3, 2);
  testing::post_tablet_motion(4, 2);
  testing::post_motion_at_pixel(200, 20);
  testing::post_tablet_motion(5, 2);
  testing::post_tablet_motion(6, 2);
  testing::post_tablet_pick(6, 2);
  testing::post_keys("X");
  freehand_sketch_command();
  const std::string said = testing::printed_text();
  EXPECT_NE(said.find(lookup_message(kSketchMessageGroup, 11)), std::string::npos) << said;
  const std::vector<EntityRecord> made = lines();
  ASSERT_EQ(made.size(), 1u) << said;
  // Within a pixel (0.075 units) of the tablet's points.
  EXPECT_NEAR(made[0].point1.x, 2.0, 0.1);
  EXPECT_NEAR(made[0].point1.y, 2.0, 0.1);
  EXPECT_NEAR(made[0].point2.x, 6.0, 0.1);
  EXPECT_NEAR(made[0].point2.y, 2.0, 0.1);
}

// Without the tablet the pointer draws as before, and the tablet's moves are refused once the
// pointer has drawn.
TEST_F(SketchTabletTest, ThePointerDrawsAndTheTabletIsRefusedMeanwhile) {
  int x0, y0, x1, y1;
  ASSERT_EQ(screen_point_to_pixel(Point3{2, 2, 0}, &x0, &y0), 0);
  ASSERT_EQ(screen_point_to_pixel(Point3{6, 2, 0}, &x1, &y1), 0);
  testing::post_keys("0.5\n");
  testing::post_pick_at_pixel(x0, y0);
  for (int k = 1; k <= 4; ++k) testing::post_motion_at_pixel(x0 + (x1 - x0) * k / 4, y0);
  testing::post_tablet_motion(3, 8);
  testing::post_pick_at_pixel(x1, y1);
  testing::post_keys("X");
  freehand_sketch_command();
  const std::string said = testing::printed_text();
  EXPECT_NE(said.find(lookup_message(kSketchMessageGroup, 11)), std::string::npos) << said;
  const std::vector<EntityRecord> made = lines();
  ASSERT_EQ(made.size(), 1u) << said;
  EXPECT_NEAR(made[0].point1.x, 2.0, 0.1);
  EXPECT_NEAR(made[0].point2.x, 6.0, 0.1);
  EXPECT_NEAR(made[0].point2.y, 2.0, 0.1);
}

// Split into four views: before anything is drawn the pointer takes the sketch into another
// view, where it draws; with the pen down a move into a third view is refused and ignored.
TEST_F(SketchTabletTest, ThePointerTakesTheSketchIntoAnotherViewOnlyBeforeItDraws) {
  g_digitizer_mode = 0;
  testing::post_keys("4\n");
  tiled_viewports_command(0, nullptr);
  ViewportRecord* first = g_current_viewport;
  ASSERT_NE(first, nullptr);
  // The middles of the four quarters of the screen, and the views under them.
  const int middles[4][2] = {{60, 30}, {180, 30}, {60, 90}, {180, 90}};
  std::vector<ViewportRecord*> others;
  std::vector<int> other_middles;
  for (int q = 0; q < 4; ++q) {
    ViewportRecord* under = view_at_pixel(middles[q][0], middles[q][1]);
    if (under && under != first) {
      others.push_back(under);
      other_middles.push_back(q);
    }
  }
  ASSERT_GE(others.size(), 2u);
  const int* into = middles[other_middles[0]];
  const int* beyond = middles[other_middles[1]];
  testing::g_scripted_events.clear();
  testing::printed_text().clear();
  testing::post_keys("0.5\n");
  testing::post_motion_at_pixel(into[0], into[1]);
  testing::post_pick_at_pixel(into[0], into[1]);
  for (int k = 1; k <= 4; ++k) testing::post_motion_at_pixel(into[0] + 10 * k, into[1]);
  testing::post_motion_at_pixel(beyond[0], beyond[1]);
  testing::post_pick_at_pixel(into[0] + 40, into[1]);
  testing::post_keys("X");
  freehand_sketch_command();
  const std::string said = testing::printed_text();
  EXPECT_EQ(g_current_viewport, others[0]);
  EXPECT_NE(said.find(lookup_message(kSketchMessageGroup, 12)), std::string::npos) << said;
  const std::vector<EntityRecord> made = lines();
  ASSERT_EQ(made.size(), 1u) << said;
  // Level, 40 pixels of a view that shows 9 units over its 60 rows.
  EXPECT_NEAR(made[0].point1.y, made[0].point2.y, 1e-9);
  EXPECT_NEAR(std::fabs(made[0].point2.x - made[0].point1.x), 40 * 9.0 / 60.0, 0.3);
}

// Erasing back: a level stroke from (2,2) to (6,2), the pen lifted, Erase, the pointer back to
// (4,2) and the pen key: what lies beyond goes and one line from (2,2) to (4,2) is recorded.
// A key other than the pen keeps the strokes; erasing back to the first point leaves nothing.
TEST_F(SketchTabletTest, ErasingBackCutsTheStrokesWhereThePenConfirms) {
  // The pointer draws here, not the tablet.
  set_raw_digitizer(0);
  g_digitizer_mode = 0;
  int x0, y0, xm, ym, x1, y1;
  ASSERT_EQ(screen_point_to_pixel(Point3{2, 2, 0}, &x0, &y0), 0);
  ASSERT_EQ(screen_point_to_pixel(Point3{4, 2, 0}, &xm, &ym), 0);
  ASSERT_EQ(screen_point_to_pixel(Point3{6, 2, 0}, &x1, &y1), 0);
  const auto stroke = [&] {
    // Moves in a row are taken as one: a key that means nothing here keeps them apart.
    testing::post_pick_at_pixel(x0, y0);
    testing::post_motion_at_pixel(xm, ym);
    testing::post_keys("Z");
    testing::post_motion_at_pixel(x1, y1);
    testing::post_pick_at_pixel(x1, y1);
  };
  struct Case {
    const char* what;
    int back_to_x;       // the pixel the pointer goes back to
    const char* ending;  // the key that ends the erase
    int lines;
    double end_x;
  };
  const Case cases[] = {
      {"confirmed halfway", xm, "P", 1, 4.0},
      {"given up", xm, "R", 1, 6.0},
      {"back to the first point", x0, "P", 0, 0.0},
  };
  for (const Case& c : cases) {
    testing::g_scripted_events.clear();
    testing::post_keys("0.005\n");  // a step of a few pixels
    stroke();
    testing::post_keys("E");
    testing::post_motion_at_pixel(c.back_to_x, y0);
    testing::post_keys(c.ending);
    testing::post_keys("X");
    const size_t before = lines().size();
    freehand_sketch_command();
    const std::string said = testing::printed_text();
    const std::vector<EntityRecord> made = lines();
    ASSERT_EQ(made.size() - before, static_cast<size_t>(c.lines)) << c.what << "\n" << said;
    if (c.lines == 0) {
      EXPECT_NE(said.find(lookup_message(kSketchMessageGroup, 31)), std::string::npos) << c.what << said;
      continue;
    }
    const EntityRecord& line = made.back();
    EXPECT_NEAR(line.point1.x, 2.0, 0.1) << c.what;
    EXPECT_NEAR(line.point2.x, c.end_x, 0.1) << c.what;
    EXPECT_NEAR(line.point2.y, 2.0, 0.1) << c.what;
    if (std::string(c.ending) != "P") {
      EXPECT_NE(said.find(lookup_message(kSketchMessageGroup, 28)), std::string::npos) << c.what << said;
    }
  }
}

// The drafting-aid keys act inside SKETCH without ending it. Ortho on: a slanted stroke is
// recorded as horizontal and vertical pieces only.
TEST_F(SketchTabletTest, WithOrthoOnEachStepGoesAlongTheAxes) {
  g_digitizer_mode = 0;
  int x0, y0, x1, y1;
  ASSERT_EQ(screen_point_to_pixel(Point3{2, 2, 0}, &x0, &y0), 0);
  ASSERT_EQ(screen_point_to_pixel(Point3{5, 4, 0}, &x1, &y1), 0);
  testing::post_keys("0.5\n\x0f");
  testing::post_pick_at_pixel(x0, y0);
  for (int k = 1; k <= 4; ++k) testing::post_motion_at_pixel(x0 + (x1 - x0) * k / 4, y0 + (y1 - y0) * k / 4);
  testing::post_pick_at_pixel(x1, y1);
  testing::post_keys("X");
  freehand_sketch_command();
  const std::string said = testing::printed_text();
  EXPECT_NE(said.find("<Ortho on>"), std::string::npos) << said;
  EXPECT_EQ(g_orthogonal_mode, 1);
  const std::vector<EntityRecord> made = lines();
  ASSERT_GE(made.size(), 2u) << said;
  double across = 0.0, up = 0.0;
  for (const EntityRecord& e : made) {
    const double dx = std::fabs(e.point2.x - e.point1.x), dy = std::fabs(e.point2.y - e.point1.y);
    EXPECT_TRUE(dx < 1e-9 || dy < 1e-9) << e.point1.x << "," << e.point1.y << " " << e.point2.x << "," << e.point2.y;
    across += dx;
    up += dy;
  }
  // The pieces add up to the stroke's run and rise (within a pixel each step).
  EXPECT_NEAR(across, 3.0, 0.4);
  EXPECT_NEAR(up, 2.0, 0.4);
  // The key again switches it off; the change was journalled.
  testing::post_keys("0.5\n\x0fX");
  freehand_sketch_command();
  EXPECT_EQ(g_orthogonal_mode, 0);
  EXPECT_NE(testing::printed_text().find("<Ortho off>"), std::string::npos);
}

// Snap on: the pen follows the snap grid (spacing 1), so a stroke begun and ended off the grid
// is recorded between grid points. Grid and isometric-plane keys say what they set.
TEST_F(SketchTabletTest, WithSnapOnThePenFollowsTheSnapGrid) {
  g_digitizer_mode = 0;
  int x0, y0, x1, y1;
  ASSERT_EQ(screen_point_to_pixel(Point3{2.2, 2.1, 0}, &x0, &y0), 0);
  ASSERT_EQ(screen_point_to_pixel(Point3{5.3, 2.2, 0}, &x1, &y1), 0);
  testing::post_keys("0.5\n\x02\x07\x05");
  testing::post_pick_at_pixel(x0, y0);
  for (int k = 1; k <= 4; ++k) testing::post_motion_at_pixel(x0 + (x1 - x0) * k / 4, y0);
  testing::post_pick_at_pixel(x1, y1);
  testing::post_keys("X");
  freehand_sketch_command();
  const std::string said = testing::printed_text();
  EXPECT_NE(said.find("<Snap on>"), std::string::npos) << said;
  EXPECT_NE(said.find("<Grid on>"), std::string::npos) << said;
  EXPECT_NE(said.find("<Isometric plane right>"), std::string::npos) << said;
  ASSERT_NE(g_current_viewport, nullptr);
  EXPECT_EQ(g_current_viewport->snap_on, 1);
  EXPECT_EQ(g_current_viewport->grid_on, 1);
  EXPECT_EQ(g_current_viewport->isometric_plane, 1);
  const std::vector<EntityRecord> made = lines();
  ASSERT_EQ(made.size(), 1u) << said;
  EXPECT_NEAR(made[0].point1.x, 2.0, 1e-9);
  EXPECT_NEAR(made[0].point1.y, 2.0, 1e-9);
  EXPECT_NEAR(made[0].point2.x, 5.0, 1e-9);
  EXPECT_NEAR(made[0].point2.y, 2.0, 1e-9);
  // Without a snap spacing there is nothing to snap to: the key leaves snap off.
  g_current_viewport->snap_on = 0;
  g_current_viewport->snap_spacing[0] = g_current_viewport->snap_spacing[1] = 0.0;
  testing::post_keys("0.5\n\x02X");
  freehand_sketch_command();
  EXPECT_EQ(g_current_viewport->snap_on, 0);
}

// Connect follows the device that draws: with the tablet, its positions bring the pen down at
// the end of the last stroke (the mouse brought there is refused), and the sketch goes on from
// there.
TEST_F(SketchTabletTest, ConnectFollowsTheTablet) {
  int ex, ey;
  ASSERT_EQ(screen_point_to_pixel(Point3{4, 2, 0}, &ex, &ey), 0);
  testing::post_keys("0.5\n");
  testing::post_tablet_pick(2, 2);
  testing::post_tablet_motion(3, 2);
  testing::post_tablet_motion(4, 2);
  testing::post_tablet_pick(4, 2);
  testing::post_keys("C");
  testing::post_motion_at_pixel(ex, ey);
  testing::post_tablet_motion(7, 5);
  testing::post_tablet_motion(4, 2);
  testing::post_tablet_motion(4, 3);
  testing::post_tablet_motion(4, 4);
  testing::post_tablet_pick(4, 4);
  testing::post_keys("X");
  freehand_sketch_command();
  const std::string said = testing::printed_text();
  EXPECT_EQ(said.find(lookup_message(kSketchMessageGroup, 10)), std::string::npos) << said;
  EXPECT_NE(said.find(lookup_message(kSketchMessageGroup, 11)), std::string::npos) << said;
  const std::vector<EntityRecord> made = lines();
  ASSERT_EQ(made.size(), 2u) << said;
  EXPECT_NEAR(made[1].point2.x, 4.0, 0.1);
  // The second stroke starts where the first ended.
  EXPECT_NEAR(made[1].point1.x, made[0].point2.x, 1e-9);
  EXPECT_NEAR(made[1].point1.y, made[0].point2.y, 1e-9);
  EXPECT_NEAR(made[1].point2.y, 4.0, 0.1);
}

}  // namespace
}  // namespace tracery
