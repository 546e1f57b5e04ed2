// The drag previews of MOVE, COPY, ROTATE, SCALE and MIRROR: posted pointer motions over a drawing on
// the recording driver's screen draw the selection transformed by each position (by exclusive
// or) and take it away again before the next, the final answer transforms the entities, and
// with the drag mode off nothing is previewed. MOVE shifts its drawn preview, and a preview
// gives way to newer input when it looks for it.
#include "commands/edit/transform_selection.h"
#include "commands/edit/mirror_command.h"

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

class TransformDragTest : public testing::DrawingTest {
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

TEST_F(TransformDragTest, MoveDrawsTheSelectionAtEachPointerPositionAndErasesItOnce) {
  // Base point typed; the pointer moves by (2, 1) and then (4, 3); the pick at (5, 2) is the
  // second point.
  post_keys("0,0\n");
  post_motion_to(2.0, 1.0);
  post_motion_to(4.0, 3.0);
  post_pick_at(5.0, 2.0);
  ASSERT_EQ(move_copy_command(1, nullptr), kCommandDone);
  const std::vector<Vector> v = preview_vectors();
  std::string calls;
  for (const std::string& c : testing::recorded_display_calls()) calls += c + "\n";
  ASSERT_EQ(v.size(), 4u) << testing::printed_text() << calls;
  EXPECT_TRUE(isLine(v[0], 3.0, 2.0, 5.0, 2.0));
  EXPECT_EQ(v[1], v[0]);  // erased by drawing it once more
  EXPECT_TRUE(isLine(v[2], 5.0, 4.0, 7.0, 4.0));
  EXPECT_EQ(v[3], v[2]);
  EXPECT_EQ(g_drag_state, 0);
  EXPECT_EQ(g_preview_shown, 0);
  const EntityRecord moved = read(line_);
  EXPECT_NEAR(moved.point1.x, 6.0, 1.5 * kPixel);
  EXPECT_NEAR(moved.point1.y, 3.0, 1.5 * kPixel);
  EXPECT_NEAR(moved.point2.x - moved.point1.x, 2.0, 1e-9);
  EXPECT_NEAR(moved.point2.y - moved.point1.y, 0.0, 1e-9);
}

TEST_F(TransformDragTest, EveryMemberIsPreviewedAndAPositionSeenBeforeDrawsNothing) {
  g_selected = {line_, ring_};
  post_keys("0,0\n");
  post_motion_to(1.0, 1.0);
  post_motion_to(1.0, 1.0);  // the same place: no new preview
  post_keys("@2,0\n");       // typed, relative to the base point
  ASSERT_EQ(move_copy_command(0, nullptr), kCommandDone);
  const std::vector<Vector> v = preview_vectors();
  // One preview (the line and the circle's chords) and its erase, stroke for stroke.
  ASSERT_GT(v.size(), 4u);
  ASSERT_EQ(v.size() % 2, 0u);
  const size_t n = v.size() / 2;
  EXPECT_TRUE(std::equal(v.begin(), v.begin() + static_cast<long>(n), v.begin() + static_cast<long>(n)));
  EXPECT_TRUE(isLine(v[0], 2.0, 2.0, 4.0, 2.0));
  // The copy is made at the typed point; the originals stay.
  const EntityRecord original = read(line_);
  EXPECT_NEAR(original.point1.x, 1.0, 1e-9);
  const std::vector<int> types = walkTypes();
  EXPECT_EQ(types, (std::vector<int>{kCoreLine, kCoreCircle, kCoreLine, kCoreCircle}));
  const std::vector<ObjectId> ids = walkIds();
  EXPECT_NEAR(read(ids[2]).point1.x, 3.0, 1e-9);
  EXPECT_NEAR(read(ids[3]).centre.x, 10.0, 1e-9);
}

TEST_F(TransformDragTest, RotateAndScalePreviewTheAngleAndFactorOfThePointer) {
  struct Case {
    const char* name;
    int (*command)();
    double mx, my;           // the pointer's position
    double ax, ay, bx, by;   // the line as previewed there
    const char* typed;       // the final answer
    double ex, ey;           // where the line's second point ends
  } cases[] = {
      // About (1,1): the pointer straight above turns by 90 degrees.
      {"rotate", rotate_command, 1.0, 4.0, 1.0, 1.0, 1.0, 3.0, "90\n", 1.0, 3.0},
      // About (1,1): the pointer 3 away scales by 3.
      {"scale", scale_command, 4.0, 1.0, 1.0, 1.0, 7.0, 1.0, "2\n", 5.0, 1.0},
  };
  for (const Case& c : cases) {
    testing::clear_recorded_display_calls();
    post_keys("1,1\n");
    post_motion_to(c.mx, c.my);
    post_keys(c.typed);
    ASSERT_EQ(c.command(), kCommandDone) << c.name;
    const std::vector<Vector> v = preview_vectors();
    ASSERT_EQ(v.size(), 2u) << c.name << testing::printed_text();
    EXPECT_TRUE(isLine(v[0], c.ax, c.ay, c.bx, c.by)) << c.name;
    EXPECT_EQ(v[1], v[0]) << c.name;
    const EntityRecord after = read(line_);
    EXPECT_NEAR(after.point1.x, 1.0, 1e-9) << c.name;
    EXPECT_NEAR(after.point1.y, 1.0, 1e-9) << c.name;
    EXPECT_NEAR(after.point2.x, c.ex, 1e-9) << c.name;
    EXPECT_NEAR(after.point2.y, c.ey, 1e-9) << c.name;
    // Back where it was for the next case.
    seek_current_entity(line_);
    g_current_entity.point1 = {1, 1, 0};
    g_current_entity.point2 = {3, 1, 0};
    update_current_entity();
    close_current_entity();
  }
}

TEST_F(TransformDragTest, WithDragModeOffNothingIsPreviewed) {
  g_drag_mode = 0;
  post_keys("0,0\n");
  post_motion_to(2.0, 1.0);
  post_motion_to(4.0, 3.0);
  post_pick_at(5.0, 2.0);
  ASSERT_EQ(move_copy_command(1, nullptr), kCommandDone);
  // Only the rubber band from the base point follows the pointer: no stroke of the selection.
  int bx, by;
  pixel_of(0.0, 0.0, &bx, &by);
  for (const Vector& v : preview_vectors()) {
    EXPECT_NEAR(v.x1, bx, 1);
    EXPECT_NEAR(v.y1, by, 1);
  }
  const EntityRecord moved = read(line_);
  EXPECT_NEAR(moved.point1.x, 6.0, 1.5 * kPixel);
  EXPECT_NEAR(moved.point1.y, 3.0, 1.5 * kPixel);
  // Cancelled at the second point: no preview and nothing moves.
  g_drag_mode = 2;
  testing::clear_recorded_display_calls();
  post_keys("0,0\n");
  post_motion_to(2.0, 1.0);
  post_cancel();
  ASSERT_EQ(move_copy_command(1, nullptr), kCommandDone);
  const std::vector<Vector> v = preview_vectors();
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0], v[1]);
  const EntityRecord kept = read(line_);
  EXPECT_NEAR(kept.point1.x, moved.point1.x, 1e-12);
}

// MIRROR's second point drags the selection mirrored about the line from the first point to the
// pointer; a position already shown draws nothing, and the typed answer mirrors.
TEST_F(TransformDragTest, MirrorPreviewsTheSelectionAboutTheLineToThePointer) {
  post_keys("4,3\n");
  post_motion_to(8.0, 3.0);  // about y = 3
  post_motion_to(4.0, 8.0);  // about x = 4
  post_motion_to(4.0, 8.0);  // the same position again
  post_keys("4,9\n");
  post_keys("N\n");
  ASSERT_EQ(mirror_command(), kCommandDone);
  const std::vector<Vector> v = preview_vectors();
  ASSERT_EQ(v.size(), 4u) << testing::printed_text();
  EXPECT_TRUE(isLine(v[0], 1.0, 5.0, 3.0, 5.0));
  EXPECT_EQ(v[1], v[0]);
  EXPECT_TRUE(isLine(v[2], 7.0, 1.0, 5.0, 1.0));
  EXPECT_EQ(v[3], v[2]);
  EXPECT_EQ(g_preview_shown, 0);
  const std::vector<ObjectId> ids = walkIds();
  ASSERT_EQ(ids.size(), 3u) << "the source stays beside its mirrored copy";
  EXPECT_NEAR(read(line_).point1.x, 1.0, 1e-12);
  const EntityRecord copy = read(ids[2]);
  EXPECT_NEAR(copy.point1.x, 7.0, 1e-9);
  EXPECT_NEAR(copy.point2.x, 5.0, 1e-9);
  EXPECT_NEAR(copy.point1.y, 1.0, 1e-9);
}

// The drawn strokes of one preview: the strokes from the start up to where they repeat (its
// erasing begins with its first stroke again).
std::vector<Vector> first_preview(const std::vector<Vector>& v) {
  size_t n = 1;
  while (n < v.size() && !(v[n] == v[0])) ++n;
  return std::vector<Vector>(v.begin(), v.begin() + static_cast<long>(n));
}

TEST_F(TransformDragTest, MoveShiftsTheDrawnPreviewInsteadOfDrawingItAnew) {
  g_selected = {line_, ring_};
  post_keys("0,0\n");
  post_motion_to(1.0, 1.0);
  post_motion_to(3.0, 2.0);
  post_pick_at(3.0, 2.0);
  const long drawn_before = g_preview_vector_count;
  ASSERT_EQ(move_copy_command(1, nullptr), kCommandDone);
  const std::vector<Vector> v = preview_vectors();
  const std::vector<Vector> first = first_preview(v);
  // Drawn once, erased, drawn shifted, erased shifted: four times the strokes.
  ASSERT_GT(first.size(), 2u);
  ASSERT_EQ(v.size(), 4 * first.size()) << testing::printed_text();
  // Only the first preview was drawn from the entities; the second is its replay moved.
  EXPECT_EQ(g_preview_vector_count - drawn_before, static_cast<long>(first.size()));
  int ax, ay, bx, by;
  pixel_of(1.0, 1.0, &ax, &ay);
  pixel_of(3.0, 2.0, &bx, &by);
  const int dx = v[2 * first.size()].x1 - first[0].x1, dy = v[2 * first.size()].y1 - first[0].y1;
  EXPECT_NEAR(dx, bx - ax, 1);
  EXPECT_NEAR(dy, by - ay, 1);
  for (size_t i = 0; i < first.size(); ++i) {
    const Vector& shifted = v[2 * first.size() + i];
    EXPECT_EQ(shifted.x1 - first[i].x1, dx) << i;
    EXPECT_EQ(shifted.y1 - first[i].y1, dy) << i;
    EXPECT_EQ(shifted.x2 - first[i].x2, dx) << i;
    EXPECT_EQ(shifted.y2 - first[i].y2, dy) << i;
    EXPECT_EQ(v[3 * first.size() + i], shifted) << i;  // erased where it was shown
  }
  EXPECT_EQ(g_preview_shown, 0);
  EXPECT_NEAR(read(line_).point1.x, 4.0, 1.5 * kPixel);
}

TEST_F(TransformDragTest, NewerInputCutsALongPreviewShort) {
  g_selected = {ring_, line_};
  struct Case {
    const char* name;
    int interval;
    bool whole;  // the first preview shows every member
  } cases[] = {{"never looked", 0, true}, {"looked after each member", 1, false}};
  size_t whole_size = 0;
  for (const Case& c : cases) {
    testing::clear_recorded_display_calls();
    g_drag_interrupt_interval = c.interval;
    post_keys("0,0\n");
    post_motion_to(1.0, 1.0);
    post_motion_to(2.0, 1.0);
    post_keys("@1,0\n");
    ASSERT_EQ(move_copy_command(1, nullptr), kCommandDone) << c.name;
    const std::vector<Vector> v = preview_vectors();
    const std::vector<Vector> first = first_preview(v);
    ASSERT_FALSE(first.empty()) << c.name;
    // The preview is erased stroke for stroke, whole or cut short.
    ASSERT_GE(v.size(), 2 * first.size()) << c.name;
    EXPECT_TRUE(std::equal(first.begin(), first.end(), v.begin() + static_cast<long>(first.size()))) << c.name;
    if (c.whole) whole_size = first.size();
    else EXPECT_LT(first.size(), whole_size) << c.name << ": the newer motion waited, the drawing went on";
    EXPECT_EQ(g_preview_shown, 0) << c.name;
  }
  // Every member moved by the typed displacement both times.
  EXPECT_NEAR(read(ring_).centre.x, 10.0, 1e-9);
  EXPECT_NEAR(read(line_).point1.x, 3.0, 1e-9);
}

}  // namespace
}  // namespace tracery
