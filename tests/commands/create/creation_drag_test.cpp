// The drag previews of the creation commands and of the window corners on the recording
// driver's screen: posted pointer motions draw the circle of the radius, the arc of the third
// point and the polyline's arc segment at each position (by exclusive or) and take them away
// again; the rubber box of the second corner is solid for a window and dashed for a crossing;
// the objects picked at a selection prompt are drawn dashed while selected and plain again after.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "bridge/entity_cursor.h"
#include "commands/create/arc_command.h"
#include "commands/create/circle_command.h"
#include "commands/create/polyline_command.h"
#include "core/event_queue.h"
#include "core/event_services.h"
#include "core/line_reader.h"
#include "core/screen_drawing.h"
#include "core/window_corners.h"
#include "display/display_driver.h"
#include "display/entity_display_state.h"
#include "display/entity_screen.h"
#include "drawing/header_globals.h"
#include "foundation/input_services.h"
#include "foundation/messages.h"
#include "platform/raster_surface.h"
#include "selection/object_selection.h"
#include "support/drawing_fixture.h"
#include "support/recording_display_driver.h"
#include "support/scripted_events.h"

namespace tracery {
namespace {

constexpr int kWidth = 240;
constexpr int kHeight = 120;
// The screen shows the limits (0,0)-(12,9): 9 units over 120 pixels.
constexpr double kPixelsPerUnit = kHeight / 9.0;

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
std::vector<Vector> drawn_vectors() {
  std::vector<Vector> out;
  for (const std::string& c : testing::recorded_display_calls()) {
    Vector v{};
    if (std::sscanf(c.c_str(), "vector %d %d %d %d %d", &v.x1, &v.y1, &v.x2, &v.y2, &v.colour) == 5) out.push_back(v);
  }
  return out;
}
// The vectors drawn by exclusive or: the previews.
std::vector<Vector> preview_vectors() {
  std::vector<Vector> out;
  for (const Vector& v : drawn_vectors())
    if (v.colour & kRasterXorBit) out.push_back(v);
  return out;
}

void pixel_of(double x, double y, int* px, int* py) { ASSERT_EQ(screen_point_to_pixel(Point3{x, y, 0.0}, px, py), 0); }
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
using testing::post_keys;
int no_keys() { return -1; }

// The previews in the order drawn: each preview's strokes followed by the same strokes again
// (its erasing). Fails when a preview is not erased stroke for stroke.
::testing::AssertionResult split_previews(const std::vector<Vector>& v, std::vector<std::vector<Vector>>* out) {
  size_t at = 0;
  while (at < v.size()) {
    size_t n = 1;
    while (at + n < v.size() && !(v[at + n] == v[at])) ++n;
    if (at + 2 * n > v.size()) return ::testing::AssertionFailure() << "preview " << out->size() << " not erased";
    std::vector<Vector> drawn(v.begin() + static_cast<long>(at), v.begin() + static_cast<long>(at + n));
    std::vector<Vector> erased(v.begin() + static_cast<long>(at + n), v.begin() + static_cast<long>(at + 2 * n));
    if (drawn != erased) return ::testing::AssertionFailure() << "preview " << out->size() << " not erased as drawn";
    out->push_back(drawn);
    at += 2 * n;
  }
  return ::testing::AssertionSuccess();
}

// Every stroke end lies on the circle (drawing units) within a pixel and a half.
::testing::AssertionResult on_circle(const std::vector<Vector>& strokes, double cx, double cy, double r) {
  int px, py;
  pixel_of(cx, cy, &px, &py);
  const double want = r * kPixelsPerUnit;
  for (const Vector& s : strokes) {
    for (const auto& [x, y] : {std::pair{s.x1, s.y1}, std::pair{s.x2, s.y2}}) {
      const double d = std::hypot(x - px, y - py);
      if (std::fabs(d - want) > 1.5)
        return ::testing::AssertionFailure() << "stroke end " << x << "," << y << " is " << d << " px from the centre, not "
                                             << want;
    }
  }
  return ::testing::AssertionSuccess();
}

class CreationDragTest : public testing::DrawingTest {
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
    g_drag_mode = 2;
    testing::clear_recorded_display_calls();
  }
  void TearDown() override {
    set_key_source(nullptr);
    set_event_pump(nullptr);
    g_display_driver = nullptr;
    DrawingTest::TearDown();
  }
  static EntityRecord last_entity() {
    EntityRecord found{};
    rewind_entity_iterator();
    while (next_entity() == 0) {
      found = g_current_entity;
      found.object = nullptr;
      found.extended_data = nullptr;
    }
    close_current_entity();
    return found;
  }
  RecordingScreen driver_;
};

TEST_F(CreationDragTest, CircleRadiusFollowsThePointerAndTheTypedRadiusMakesTheCircle) {
  post_keys("5,5\n");
  post_motion_to(7.0, 5.0);
  post_motion_to(5.0, 8.0);
  post_keys("1\n");
  circle_command();
  std::vector<std::vector<Vector>> previews;
  const std::vector<Vector> v = preview_vectors();
  ASSERT_GT(v.size(), 8u) << testing::printed_text();
  ASSERT_TRUE(split_previews(v, &previews));
  ASSERT_EQ(previews.size(), 2u);
  EXPECT_TRUE(on_circle(previews[0], 5.0, 5.0, 2.0));
  EXPECT_TRUE(on_circle(previews[1], 5.0, 5.0, 3.0));
  EXPECT_EQ(g_drag_state, 0);
  EXPECT_EQ(g_preview_shown, 0);
  const EntityRecord c = last_entity();
  EXPECT_EQ(c.type, kCoreCircle);
  EXPECT_NEAR(c.centre.x, 5.0, 1e-9);
  EXPECT_NEAR(c.radius, 1.0, 1e-9);
  // The radius prompt is answered directly: no second point is asked in between.
  EXPECT_EQ(testing::printed_text().find(lookup_message(180, 17)), std::string::npos) << testing::printed_text();
}

TEST_F(CreationDragTest, ThreePointArcFollowsThePointerToItsEnd) {
  // Start (2,5), second point (4,7): every third point on the circle about (4,5) of radius 2
  // previews an arc of that circle.
  post_keys("2,5\n4,7\n");
  post_motion_to(6.0, 5.0);
  post_motion_to(4.0, 3.0);
  post_keys("6,5\n");
  arc_command();
  const std::vector<Vector> v = preview_vectors();
  ASSERT_FALSE(v.empty()) << testing::printed_text();
  std::vector<std::vector<Vector>> previews;
  ASSERT_TRUE(split_previews(v, &previews));
  ASSERT_EQ(previews.size(), 2u);
  EXPECT_TRUE(on_circle(previews[0], 4.0, 5.0, 2.0));
  EXPECT_TRUE(on_circle(previews[1], 4.0, 5.0, 2.0));
  // The half circle over the top ends before the three quarters reaching (4,3).
  EXPECT_LT(previews[0].size(), previews[1].size());
  const EntityRecord a = last_entity();
  EXPECT_EQ(a.type, kCoreArc);
  EXPECT_NEAR(a.centre.x, 4.0, 1e-9);
  EXPECT_NEAR(a.centre.y, 5.0, 1e-9);
  EXPECT_NEAR(a.radius, 2.0, 1e-9);
}

TEST_F(CreationDragTest, PolylineArcSegmentFollowsThePointerTangentToTheStart) {
  // From (1,1) heading along x: an end at (3,3) makes the quarter circle about (1,3), an end at
  // (1,5) the half circle about it.
  post_keys("1,1\nA\n");
  post_motion_to(3.0, 3.0);
  post_motion_to(1.0, 5.0);
  post_keys("3,3\n\n");
  const ObjectId header = polyline_command(0);
  ASSERT_FALSE(header.isNull()) << testing::printed_text();
  const std::vector<Vector> v = preview_vectors();
  std::vector<std::vector<Vector>> previews;
  ASSERT_TRUE(split_previews(v, &previews));
  ASSERT_EQ(previews.size(), 2u) << testing::printed_text();
  const std::pair<double, double> ends[2] = {{3.0, 3.0}, {1.0, 5.0}};
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_GT(previews[i].size(), 4u) << i;
    EXPECT_TRUE(on_circle(previews[i], 1.0, 3.0, 2.0)) << i;
    // The chords run from the segment start to the pointer.
    int sx, sy, ex, ey;
    pixel_of(1.0, 1.0, &sx, &sy);
    pixel_of(ends[i].first, ends[i].second, &ex, &ey);
    EXPECT_NEAR(previews[i].front().x1, sx, 1) << i;
    EXPECT_NEAR(previews[i].front().y1, sy, 1) << i;
    EXPECT_NEAR(previews[i].back().x2, ex, 1) << i;
    EXPECT_NEAR(previews[i].back().y2, ey, 1) << i;
  }
  // The segment stored is the quarter circle: bulge tan(90 degrees / 4).
  seek_current_entity(header);
  ASSERT_EQ(next_entity(), 0);
  EXPECT_EQ(g_current_entity.type, kCoreVertex);
  EXPECT_NEAR(g_current_entity.bulge, std::tan(std::atan(1.0) / 2.0), 1e-9);
  close_current_entity();
}

TEST_F(CreationDragTest, TheRubberBoxIsSolidForAWindowAndDashedForACrossing) {
  struct Case {
    const char* name;
    int flags;
    bool right_dashed;  // the box drawn rightwards from the first corner
    bool left_dashed;   // the box drawn leftwards
  } cases[] = {
      {"window", 0, false, false},
      {"crossing", kCornersCrossing, true, true},
      {"direction decides", kCornersKeepOrder, false, true},
  };
  for (const Case& c : cases) {
    testing::clear_recorded_display_calls();
    post_keys("4,4\n");
    post_motion_to(7.0, 6.0);
    post_motion_to(2.0, 2.0);
    post_keys("8,8\n");
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    ASSERT_EQ(get_window_corners(c.flags, &x1, &y1, &x2, &y2), kInputValue) << c.name;
    std::vector<std::vector<Vector>> boxes;
    ASSERT_TRUE(split_previews(preview_vectors(), &boxes)) << c.name;
    ASSERT_EQ(boxes.size(), 2u) << c.name;
    EXPECT_EQ(boxes[0].size(), 4u) << c.name;
    EXPECT_EQ(boxes[1].size(), 4u) << c.name;
    const std::pair<double, double> far[2] = {{7.0, 6.0}, {2.0, 2.0}};
    for (int b = 0; b < 2; ++b) {
      int ax, ay, bx, by;
      pixel_of(4.0, 4.0, &ax, &ay);
      pixel_of(far[b].first, far[b].second, &bx, &by);
      // Four edges through the two corners, each horizontal or vertical.
      for (const Vector& e : boxes[static_cast<size_t>(b)]) {
        EXPECT_TRUE(e.x1 == e.x2 || e.y1 == e.y2) << c.name;
        for (int x : {e.x1, e.x2}) EXPECT_TRUE(std::abs(x - ax) <= 1 || std::abs(x - bx) <= 1) << c.name << " x " << x;
        for (int y : {e.y1, e.y2}) EXPECT_TRUE(std::abs(y - ay) <= 1 || std::abs(y - by) <= 1) << c.name << " y " << y;
      }
      const bool want = b == 0 ? c.right_dashed : c.left_dashed;
      for (const Vector& e : boxes[static_cast<size_t>(b)])
        EXPECT_EQ((e.colour & kRasterHighlightBit) != 0, want) << c.name << " box " << b;
    }
    EXPECT_EQ(g_preview_shown, 0) << c.name;
  }
}

TEST_F(CreationDragTest, PickedObjectsAreDashedWhileSelectedAndPlainAfterwards) {
  const ObjectId picked = line({1, 1, 0}, {3, 1, 0});
  const ObjectId other = line({1, 6, 0}, {3, 6, 0});
  (void)other;
  start_session_display();
  testing::clear_recorded_display_calls();
  post_pick_at(2.0, 1.0);
  post_keys("\n");
  ASSERT_EQ(select_objects_default(0, nullptr), 1) << testing::printed_text();
  int ax, ay, bx, by, ox, oy;
  pixel_of(1.0, 1.0, &ax, &ay);
  pixel_of(3.0, 1.0, &bx, &by);
  pixel_of(1.0, 6.0, &ox, &oy);
  auto is_picked = [&](const Vector& v) { return std::abs(v.y1 - ay) <= 1 && std::abs(v.y2 - by) <= 1; };
  int highlighted = -1, plain_after = -1;
  const std::vector<Vector> v = drawn_vectors();
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i].colour & kRasterXorBit) continue;
    // The other line is never highlighted.
    if (std::abs(v[i].y1 - oy) <= 1) {
      EXPECT_EQ(v[i].colour & kRasterHighlightBit, 0);
    }
    if (!is_picked(v[i])) continue;
    if (v[i].colour & kRasterHighlightBit) highlighted = static_cast<int>(i);
    else if (highlighted >= 0 && v[i].colour != 0) plain_after = static_cast<int>(i);
  }
  ASSERT_GE(highlighted, 0) << "the picked line was not drawn dashed";
  EXPECT_GT(plain_after, highlighted) << "the picked line was not drawn plain after the selection";
  (void)picked;
}

TEST_F(CreationDragTest, FenceAndPolygonBandsFollowThePointer) {
  struct Case {
    const char* name;
    int kind;
    size_t strokes;  // the edge taken, the band to the pointer and, for a polygon, the closing band
  } cases[] = {{"fence", kRequestFence, 2}, {"polygon", kRequestPolygonA, 3}};
  for (const Case& c : cases) {
    testing::clear_recorded_display_calls();
    post_keys("2,2\n6,2\n");
    post_motion_to(6.0, 6.0);
    post_keys("\n");
    std::vector<PolygonEdge> edges;
    int count = 0;
    EXPECT_NE(ask_selection_polygon(c.kind, &edges, &count), 0) << c.name << testing::printed_text();
    EXPECT_EQ(edges.size(), 1u) << c.name;
    std::vector<std::vector<Vector>> previews;
    ASSERT_TRUE(split_previews(preview_vectors(), &previews)) << c.name;
    // Before the second vertex the band from the first follows nothing: the pointer was still.
    ASSERT_EQ(previews.size(), 1u) << c.name;
    ASSERT_EQ(previews[0].size(), c.strokes) << c.name;
    int px[3], py[3];
    pixel_of(2.0, 2.0, &px[0], &py[0]);
    pixel_of(6.0, 2.0, &px[1], &py[1]);
    pixel_of(6.0, 6.0, &px[2], &py[2]);
    for (size_t i = 0; i < c.strokes; ++i) {
      const Vector& s = previews[0][i];
      const int a = static_cast<int>(i), b = static_cast<int>((i + 1) % 3);
      const bool forward = std::abs(s.x1 - px[a]) <= 1 && std::abs(s.y1 - py[a]) <= 1 && std::abs(s.x2 - px[b]) <= 1 &&
                           std::abs(s.y2 - py[b]) <= 1;
      const bool backward = std::abs(s.x2 - px[a]) <= 1 && std::abs(s.y2 - py[a]) <= 1 && std::abs(s.x1 - px[b]) <= 1 &&
                            std::abs(s.y1 - py[b]) <= 1;
      EXPECT_TRUE(forward || backward) << c.name << " stroke " << i;
    }
    EXPECT_EQ(g_preview_shown, 0) << c.name;
  }
}

}  // namespace
}  // namespace tracery
