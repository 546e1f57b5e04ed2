// The drag previews of CHANGE: after the drag keyword a line's nearer end follows the pointer,
// the end that moves being chosen against the line as shown; the radius question shows the
// circle at the pointer's distance; the final answer is what is stored.
#include "commands/edit/change_command.h"
#include "commands/edit/transform_selection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "bridge/entity_writeback.h"
#include "core/command_table.h"
#include "core/drag_loop.h"
#include "core/event_queue.h"
#include "core/event_services.h"
#include "core/line_reader.h"
#include "core/screen_drawing.h"
#include "display/display_driver.h"
#include "display/entity_display_state.h"
#include "display/entity_screen.h"
#include "drawing/header_globals.h"
#include "foundation/input_services.h"
#include "foundation/math_library.h"
#include "platform/raster_surface.h"
#include "support/drawing_fixture.h"
#include "support/recording_display_driver.h"
#include "support/scripted_events.h"

namespace tracery {
namespace {

constexpr int kWidth = 240;
constexpr int kHeight = 120;
// The screen shows the limits (0,0)-(12,9): 9 units over 120 pixels.
constexpr double kPixel = 9.0 / kHeight;

class RecordingScreen : public testing::RecordingDisplayDriver {
 public:
  void screenSize(int* width, int* height) const override {
    *width = kWidth;
    *height = kHeight;
  }
};

struct Vector {
  int x1, y1, x2, y2, colour;
  bool operator==(const Vector& o) const {
    return x1 == o.x1 && y1 == o.y1 && x2 == o.x2 && y2 == o.y2 && colour == o.colour;
  }
};
// The vectors drawn by exclusive or: the previews.
std::vector<Vector> preview_vectors() {
  std::vector<Vector> out;
  for (const std::string& c : testing::recorded_display_calls()) {
    Vector v{};
    if (std::sscanf(c.c_str(), "vector %d %d %d %d %d", &v.x1, &v.y1, &v.x2, &v.y2, &v.colour) == 5 &&
        (v.colour & kRasterXorBit))
      out.push_back(v);
  }
  return out;
}

std::vector<ObjectId> g_selected;
int select_fixed(std::vector<ObjectId>* out) {
  *out = g_selected;
  return static_cast<int>(out->size());
}
int no_keys() { return -1; }

void pixel_of(double x, double y, int* px, int* py) { ASSERT_EQ(screen_point_to_pixel(Point3{x, y, 0.0}, px, py), 0); }

using testing::post_cancel;
using testing::post_keys;
void post_motion_to(double x, double y) {
  int px, py;
  pixel_of(x, y, &px, &py);
  testing::post_motion_at_pixel(px, py);
}
void post_pick_at(double x, double y) {
  int px, py;
  pixel_of(x, y, &px, &py);
  testing::post_pick_at_pixel(px, py);
}

class ChangeDragTest : public testing::DrawingTest {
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
    g_edit_selection_hooks.select = select_fixed;
    g_model_space.limits_min[0] = g_model_space.limits_min[1] = 0.0;
    g_model_space.limits_max[0] = 12.0;
    g_model_space.limits_max[1] = 9.0;
    line_ = line({1, 1, 0}, {3, 1, 0});
    ring_ = circle({8, 6, 0}, 1.0);
    g_selected = {line_};
    start_session_display();
    g_drag_mode = 2;
    testing::clear_recorded_display_calls();
  }
  void TearDown() override {
    set_key_source(nullptr);
    set_event_pump(nullptr);
    g_display_driver = nullptr;
    DrawingTest::TearDown();
  }
  static EntityRecord read(ObjectId id) {
    seek_current_entity(id);
    EntityRecord copy = g_current_entity;
    copy.object = nullptr;
    copy.extended_data = nullptr;
    close_current_entity();
    return copy;
  }
  // The preview of the line from a to b, as the driver draws it (end points within a pixel).
  static ::testing::AssertionResult isLine(const Vector& v, double ax, double ay, double bx, double by) {
    int x1, y1, x2, y2;
    pixel_of(ax, ay, &x1, &y1);
    pixel_of(bx, by, &x2, &y2);
    if (std::abs(v.x1 - x1) <= 1 && std::abs(v.y1 - y1) <= 1 && std::abs(v.x2 - x2) <= 1 && std::abs(v.y2 - y2) <= 1)
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "drawn " << v.x1 << "," << v.y1 << " " << v.x2 << "," << v.y2 << " not "
                                         << x1 << "," << y1 << " " << x2 << "," << y2;
  }
  RecordingScreen driver_;
  ObjectId line_, ring_;
};

TEST_F(ChangeDragTest, TheDraggedLineEndFollowsThePointerAndTheFinalPointIsStored) {
  // The drag keyword; the pointer near the second end (3,1) takes it along. The second place is
  // nearer the first end than the line's second end was, but nearer still to the end that moves
  // (it sits at the pointer), so that end keeps following. A pick ends it.
  post_keys("Default\n");
  post_motion_to(2.9, 3.0);
  post_motion_to(1.2, 3.2);
  post_pick_at(1.5, 4.0);
  ASSERT_EQ(change_command(), kCommandDone);
  const std::vector<Vector> v = preview_vectors();
  ASSERT_EQ(v.size(), 4u) << testing::printed_text();
  EXPECT_TRUE(isLine(v[0], 1.0, 1.0, 2.9, 3.0));
  EXPECT_EQ(v[1], v[0]);
  EXPECT_TRUE(isLine(v[2], 1.0, 1.0, 1.2, 3.2));
  EXPECT_EQ(v[3], v[2]);
  const EntityRecord after = read(line_);
  EXPECT_EQ(after.point1.x, 1.0);
  EXPECT_EQ(after.point1.y, 1.0);
  EXPECT_NEAR(after.point2.x, 1.5, 1.5 * kPixel);
  EXPECT_NEAR(after.point2.y, 4.0, 1.5 * kPixel);
}

TEST_F(ChangeDragTest, ACancelledDragLeavesTheLineAsItWas) {
  post_keys("Default\n");
  post_motion_to(5.0, 3.0);
  post_cancel();
  ASSERT_EQ(change_command(), kCommandDone);
  EXPECT_EQ(preview_vectors().size(), 2u);
  const EntityRecord after = read(line_);
  EXPECT_EQ(after.point2.x, 3.0);
  EXPECT_EQ(after.point2.y, 1.0);
}

TEST_F(ChangeDragTest, TheRadiusQuestionShowsTheCircleAtThePointersDistance) {
  g_selected = {ring_};
  // No change point: the radius is asked; the pointer 2 right of the centre, then a typed radius.
  post_keys("\n");
  post_motion_to(10.0, 6.0);
  post_keys("1.5\n");
  ASSERT_EQ(change_command(), kCommandDone);
  const std::vector<Vector> v = preview_vectors();
  ASSERT_GT(v.size(), 8u) << testing::printed_text();
  ASSERT_EQ(v.size() % 2, 0u);
  // The preview's chords lie on the circle of radius 2 about (8,6): every end within 2 pixels.
  int cx, cy;
  pixel_of(8.0, 6.0, &cx, &cy);
  const double r = 2.0 / kPixel;
  for (size_t i = 0; i < v.size() / 2; ++i) {
    EXPECT_NEAR(std::hypot(v[i].x1 - cx, v[i].y1 - cy), r, 2.0) << i;
    EXPECT_NEAR(std::hypot(v[i].x2 - cx, v[i].y2 - cy), r, 2.0) << i;
  }
  EXPECT_EQ(read(ring_).radius, 1.5);
  // An empty answer after the pointer moved keeps the radius it had.
  testing::clear_recorded_display_calls();
  post_keys("\n");
  post_motion_to(11.0, 6.0);
  post_keys("\n");
  ASSERT_EQ(change_command(), kCommandDone);
  EXPECT_FALSE(preview_vectors().empty());
  EXPECT_EQ(read(ring_).radius, 1.5);
}

TEST_F(ChangeDragTest, ATextFollowsThePointerToItsNewPlace) {
  close_current_entity();
  g_current_entity = EntityRecord{};
  g_current_entity.type = kCoreText;
  g_current_entity.text_point = {2, 2, 0};
  g_current_entity.text_height = 1.0;
  g_current_entity.width_factor = 1.0;
  set_entity_text(g_current_entity.text, "HI");
  ASSERT_EQ(append_current_entity(), 0);
  const ObjectId text = g_current_entity_id;
  close_current_entity();
  g_selected = {text};
  testing::clear_recorded_display_calls();
  // No change point; the pointer moves twice, then the place is typed; the other questions keep
  // their values.
  post_keys("\n");
  post_motion_to(5.0, 5.0);
  post_motion_to(6.0, 4.0);
  post_keys("7,3\n\n\n\n\n");
  ASSERT_EQ(change_command(), kCommandDone);
  const std::vector<Vector> v = preview_vectors();
  ASSERT_FALSE(v.empty()) << testing::printed_text();
  // The first preview is the text standing at the pointer's first place: its strokes lie right
  // of and above (5,5), within the text's size.
  int x0, y0, x1, y1;
  pixel_of(5.0, 5.0, &x0, &y0);
  pixel_of(7.5, 6.2, &x1, &y1);
  const Vector& first = v.front();
  for (int x : {first.x1, first.x2}) {
    EXPECT_GE(x, x0 - 1);
    EXPECT_LE(x, x1 + 1);
  }
  for (int y : {first.y1, first.y2}) {
    EXPECT_LE(y, y0 + 1);
    EXPECT_GE(y, y1 - 1);
  }
  const EntityRecord after = read(text);
  EXPECT_EQ(after.text_point.x, 7.0);
  EXPECT_EQ(after.text_point.y, 3.0);
  EXPECT_EQ(after.text_height, 1.0);
  // An empty answer after the pointer moved leaves the text where it was.
  post_keys("\n");
  post_motion_to(3.0, 6.0);
  post_keys("\n\n\n\n\n");
  ASSERT_EQ(change_command(), kCommandDone);
  EXPECT_EQ(read(text).text_point.x, 7.0);
  EXPECT_EQ(read(text).text_point.y, 3.0);
}

TEST_F(ChangeDragTest, AJustifiedTextKeepsItsAlignmentPointThroughHeightAndRotation) {
  close_current_entity();
  g_current_entity = EntityRecord{};
  g_current_entity.type = kCoreText;
  g_current_entity.text_point = {4, 2, 0};
  g_current_entity.align_point = {5, 2, 0};
  g_current_entity.horizontal_justification = 1;
  g_current_entity.text_height = 1.0;
  g_current_entity.width_factor = 1.0;
  set_entity_text(g_current_entity.text, "HI");
  ASSERT_EQ(append_current_entity(), 0);
  const ObjectId text = g_current_entity_id;
  close_current_entity();
  g_selected = {text};
  testing::clear_recorded_display_calls();
  // No change point, the place and style kept; the pointer 3 from the alignment point, then a
  // typed height of 2; the pointer straight above it, then a typed rotation of 90.
  post_keys("\n\n\n");
  post_motion_to(8.0, 2.0);
  post_keys("2\n");
  post_motion_to(5.0, 6.0);
  post_keys("90\n\n");
  ASSERT_EQ(change_command(), kCommandDone);
  EXPECT_FALSE(preview_vectors().empty()) << testing::printed_text();
  const EntityRecord after = read(text);
  EXPECT_EQ(after.text_height, 2.0);
  EXPECT_NEAR(after.text_rotation, kPi / 2.0, 1e-12);
  EXPECT_EQ(after.align_point.x, 5.0);
  EXPECT_EQ(after.align_point.y, 2.0);
  // Twice as far from the alignment point, then turned about it by a quarter.
  EXPECT_NEAR(after.text_point.x, 5.0, 1e-9);
  EXPECT_NEAR(after.text_point.y, 0.0, 1e-9);
}

}  // namespace
}  // namespace tracery
