// ZOOM Dynamic: the view box driven by posted pointer events over a drawing on the screen,
// through the recording driver (what is drawn and erased for each move) and the raster driver
// (the screen after the new view, read back from its PNG), and the display range rule.
#include "core/view_box.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "core/event_queue.h"
#include "core/event_services.h"
#include "core/input_events.h"
#include "core/line_reader.h"
#include "core/new_entity.h"
#include "core/screen_drawing.h"
#include "core/view_commands.h"
#include "display/device_output.h"
#include "display/display_driver.h"
#include "display/entity_display_state.h"
#include "display/entity_screen.h"
#include "display/graphics_cursor.h"
#include "display/raster_display_driver.h"
#include "display/regeneration.h"
#include "display/spatial_index.h"
#include "display/view_frames.h"
#include "display/view_change.h"
#include "display/view_transform.h"
#include "display/viewport_chains.h"
#include "display/viewport_layout.h"
#include "drawing/header_globals.h"
#include "foundation/input_services.h"
#include "foundation/viewport_record.h"
#include "platform/raster_surface.h"
#include "support/drawing_fixture.h"
#include "support/recording_display_driver.h"
#include "support/scripted_events.h"
#include "support/screen_image.h"

namespace tracery {
namespace {

constexpr int kWidth = 240;
constexpr int kHeight = 120;

class RecordingScreen : public testing::RecordingDisplayDriver {
 public:
  void screenSize(int* width, int* height) const override {
    *width = kWidth;
    *height = kHeight;
  }
};

// The temporary screen of the box over the limits (0,0)-(12,9) shown at aspect 2 (height 9,
// centre (9, 4.5)): the display range is the limits, 9 high; with the margin of 0.9 on every
// side the screen shows x from -1.8 and y from -0.9, 10.8 high.
constexpr double kBoxLeft = -1.8, kBoxLower = -0.9, kBoxHeight = 10.8;
void box_pixel(double x, double y, int* px, int* py) {
  const double scale = kHeight / kBoxHeight;
  *px = static_cast<int>(std::floor((x - kBoxLeft) * scale));
  *py = kHeight - 1 - static_cast<int>(std::floor((y - kBoxLower) * scale));
}
// The pixel of a drawing point in a view of the screen (y downwards).
void view_pixel(double height, double cx, double cy, double x, double y, int* px, int* py) {
  const double left = cx - height * 2.0 / 2.0, lower = cy - height / 2.0;
  *px = static_cast<int>(std::floor((x - left) * kHeight / height));
  *py = kHeight - 1 - static_cast<int>(std::floor((y - lower) * kHeight / height));
}

using testing::post_cancel;
using testing::post_keys;
void post_motion_to(double x, double y) {
  int px, py;
  box_pixel(x, y, &px, &py);
  testing::post_motion_at_pixel(px, py);
}
void post_pick_at(double x, double y) {
  int px, py;
  box_pixel(x, y, &px, &py);
  testing::post_pick_at_pixel(px, py);
}
int no_keys() { return -1; }

// Two lines on a 240 x 120 screen showing the limits (0,0)-(12,9).
template <typename Driver>
class ViewBoxScreen : public testing::DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    openDriver();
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
    line({1, 1, 0}, {5, 3, 0});
    line({8, 6, 0}, {11, 6, 0});
    start_session_display();
    vp_ = g_current_viewport;
    ASSERT_NE(vp_, nullptr);
    ASSERT_NEAR(vp_->view_height, 9.0, 1e-9);
    ASSERT_NEAR(vp_->view_centre[0], 9.0, 1e-9);
  }
  void TearDown() override {
    set_key_source(nullptr);
    set_event_pump(nullptr);
    g_display_driver = nullptr;
    DrawingTest::TearDown();
  }
  void openDriver();
  static void line(Point3 a, Point3 b) {
    g_current_entity = EntityRecord{};
    g_current_entity.type = kCoreLine;
    g_current_entity.point1 = a;
    g_current_entity.point2 = b;
    ASSERT_EQ(append_current_entity(), 0);
    close_current_entity();
  }
  void expectView(double height, double cx, double cy, double tolerance) const {
    EXPECT_NEAR(vp_->view_height, height, tolerance) << testing::printed_text();
    EXPECT_NEAR(vp_->view_centre[0], cx, tolerance);
    EXPECT_NEAR(vp_->view_centre[1], cy, tolerance);
  }
  Driver driver_;
  ViewportRecord* vp_ = nullptr;
};
template <>
void ViewBoxScreen<RecordingScreen>::openDriver() {}
template <>
void ViewBoxScreen<RasterDisplayDriver>::openDriver() {
  ASSERT_EQ(driver_.openScreen(kWidth, kHeight), 0);
}

// A vector the recording driver drew.
struct Vector {
  int x1, y1, x2, y2, colour;
  bool operator==(const Vector& o) const {
    return x1 == o.x1 && y1 == o.y1 && x2 == o.x2 && y2 == o.y2 && colour == o.colour;
  }
};
std::vector<Vector> recorded_vectors() {
  std::vector<Vector> out;
  for (const std::string& c : testing::recorded_display_calls()) {
    Vector v{};
    if (std::sscanf(c.c_str(), "vector %d %d %d %d %d", &v.x1, &v.y1, &v.x2, &v.y2, &v.colour) == 5) out.push_back(v);
  }
  return out;
}
bool is_xor(const Vector& v) { return (v.colour & kRasterXorBit) != 0; }

using ViewBoxRecording = ViewBoxScreen<RecordingScreen>;

TEST_F(ViewBoxRecording, TheBoxIsDrawnOnceAndErasedOncePerMoveAndTheAcceptedBoxIsTheNewView) {
  testing::clear_recorded_display_calls();
  // Pan the box to (10, 5): it keeps the view's size (18 x 9). A pick switches to sizing; the
  // right edge follows the pointer to x 7: the box (1,3.5)-(7,6.5). Enter accepts it.
  post_keys("D\n");
  post_motion_to(10.0, 5.0);
  post_motion_to(10.0, 5.0);  // the same place again changes nothing
  post_pick_at(10.0, 5.0);
  post_motion_to(7.0, 5.0);
  post_keys("\n");
  zoom_command(0, nullptr);
  // The box's height over the view's height scales the view, the box's centre is the new centre.
  const double pixel = kBoxHeight / kHeight;
  expectView(3.0, 4.0, 5.0, 2.0 * pixel);
  EXPECT_EQ(previous_view_count(), 1);

  // The picture: the reduced drawing (its lines in their own colour) and then the box alone, by
  // exclusive or, until the new view is drawn.
  const std::vector<Vector> all = recorded_vectors();
  size_t first_plain = 0;
  while (first_plain < all.size() && is_xor(all[first_plain])) ++first_plain;
  ASSERT_LT(first_plain, all.size());
  size_t begin = first_plain;
  while (begin < all.size() && !is_xor(all[begin])) ++begin;
  size_t end = begin;
  while (end < all.size() && is_xor(all[end])) ++end;
  // (The new view shows neither line: nothing follows the box's strokes.)
  // The lines of the reduced picture: (1,1)-(5,3) at the temporary screen's scale.
  int ax, ay, bx, by;
  box_pixel(1.0, 1.0, &ax, &ay);
  box_pixel(5.0, 3.0, &bx, &by);
  bool found = false;
  for (size_t i = first_plain; i < begin; ++i)
    found = found || (std::abs(all[i].x1 - ax) <= 1 && std::abs(all[i].y1 - ay) <= 1 && std::abs(all[i].x2 - bx) <= 1 &&
                      std::abs(all[i].y2 - by) <= 1);
  EXPECT_TRUE(found) << "the reduced line is not in the picture";

  // The box's strokes: the first box (4 edges and the X), then per move the old figure again
  // (which removes it) and the new one. Leaving the display file's window shows the hourglass
  // (4 strokes); the pick draws the box with its arrow (4 edges and 3 strokes); the sized box,
  // inside the window and within the resolution of the view's virtual screen, takes the
  // hourglass away (its 4 strokes again).
  EXPECT_EQ(end, all.size());
  const std::vector<Vector> box(all.begin() + static_cast<long>(begin), all.begin() + static_cast<long>(end));
  const std::vector<size_t> groups = {6, 6, 6 + 4, 6, 7, 7, 7 + 4};
  size_t total = 0;
  for (size_t g : groups) total += g;
  ASSERT_EQ(box.size(), total);
  size_t at = 0;
  std::vector<std::vector<Vector>> figures;
  for (size_t g : groups) {
    figures.emplace_back(box.begin() + static_cast<long>(at), box.begin() + static_cast<long>(at + g));
    at += g;
  }
  // Each erase repeats the figure drawn before it (the hourglass stays).
  for (size_t k = 1; k < figures.size(); k += 2) {
    const std::vector<Vector>& drawn = figures[k - 1];
    const std::vector<Vector>& erased = figures[k];
    ASSERT_GE(drawn.size(), erased.size());
    EXPECT_TRUE(std::equal(erased.begin(), erased.end(), drawn.begin())) << "figure " << k;
  }
  // The hourglass is taken away by its own strokes drawn again.
  EXPECT_TRUE(std::equal(figures[2].end() - 4, figures[2].end(), figures[6].end() - 4)) << "the hourglass";
  // The panned box: left edge at x 1, lower edge at y 0.5.
  int lx, ly;
  box_pixel(1.0, 0.5, &lx, &ly);
  EXPECT_NEAR(figures[2][0].x1, lx, 1);
  EXPECT_NEAR(figures[2][0].y1, ly, 1);
  for (const Vector& v : box) EXPECT_EQ(v.colour, kRasterXorBit | kViewBoxColour);
}

// The runs of plain (not exclusive-or) vectors drawn before the box's last stroke: the slices of
// the reduced picture between the box's strokes.
std::vector<size_t> plain_runs_before_last_xor(const std::vector<Vector>& all) {
  size_t last_xor = 0;
  for (size_t i = 0; i < all.size(); ++i)
    if (is_xor(all[i])) last_xor = i;
  std::vector<size_t> runs;
  bool in_run = false;
  for (size_t i = 0; i < last_xor; ++i) {
    if (is_xor(all[i])) {
      in_run = false;
    } else {
      if (!in_run) runs.push_back(0);
      in_run = true;
      ++runs.back();
    }
  }
  return runs;
}

int16_t g_kind_at_motion = -1;
void note_cursor_kind(int, int) { g_kind_at_motion = g_cursor_shown_kind; }

// A drawing of many entities is replayed into the reduced picture a slice at a time, one slice
// before each input wait while input keeps coming, until the picture is complete; the device
// cursor shows no figure meanwhile and is given back afterwards.
TEST_F(ViewBoxRecording, TheReducedPictureIsReplayedASliceAtATimeBetweenInputWaits) {
  // One vector record a line: three slices and more.
  constexpr int kLines = 450;
  close_current_entity();
  for (int i = 0; i < kLines; ++i) line({0.015 * i, 0.5, 0}, {0.015 * i, 8.5, 0});
  draw_drawing_into_views();
  const int kind_before = g_cursor_shown_kind;
  g_kind_at_motion = -1;
  const CursorMotionHook saved_hook = set_cursor_motion_hook(note_cursor_kind);
  testing::clear_recorded_display_calls();
  post_keys("D\n");
  for (int k = 0; k < 6; ++k) post_motion_to(9.0 + 0.25 * k, 5.0);
  post_keys("\n");
  zoom_command(0, nullptr);
  set_cursor_motion_hook(saved_hook);
  EXPECT_EQ(g_kind_at_motion, kCursorNone);
  EXPECT_EQ(g_cursor_shown_kind, kind_before);
  const std::vector<size_t> runs = plain_runs_before_last_xor(recorded_vectors());
  ASSERT_GE(runs.size(), 2u) << "the picture came in one piece";
  size_t total = 0;
  for (size_t r : runs) {
    total += r;
    EXPECT_LT(r, static_cast<size_t>(kLines)) << "a slice holds the whole picture";
    EXPECT_LE(r, static_cast<size_t>(kViewBoxSliceRecords)) << "a slice replays more records than it may";
  }
  // Every line of the drawing, the two of the fixture too, is in the picture once.
  EXPECT_EQ(total, static_cast<size_t>(kLines) + 2);
}

// The whole reduced picture replayed slice by slice (as the measurement of the replay runs it):
// no slice takes more than its share of records, every line is drawn once, at the place of the
// box's temporary screen that the returned map gives.
TEST_F(ViewBoxRecording, TheReducedPictureReplayedWholeKeepsItsSlicesAndItsMap) {
  constexpr int kLines = 450;
  close_current_entity();
  for (int i = 0; i < kLines; ++i) line({0.015 * i, 0.5, 0}, {0.015 * i, 8.5, 0});
  draw_drawing_into_views();
  testing::clear_recorded_display_calls();
  long largest = 0;
  double map[4] = {};
  const int slices = replay_view_box_picture(&largest, map);
  EXPECT_GE(slices, 3);
  EXPECT_GT(largest, 0);
  EXPECT_LE(largest, kViewBoxSliceRecords);
  const std::vector<Vector> v = recorded_vectors();
  EXPECT_EQ(v.size(), static_cast<size_t>(kLines) + 2);
  // The fixture's line (8,6)-(11,6) lies where the box's screen shows it.
  int ax, ay, bx, by;
  box_pixel(8, 6, &ax, &ay);
  box_pixel(11, 6, &bx, &by);
  int found = 0;
  for (const Vector& w : v)
    if (std::abs(w.x1 - ax) <= 1 && std::abs(w.y1 - ay) <= 1 && std::abs(w.x2 - bx) <= 1 && std::abs(w.y2 - by) <= 1) ++found;
  EXPECT_EQ(found, 1);
  // The map runs x to the right and turns y downwards, as the device's pixels do.
  EXPECT_GT(map[0], 0.0);
  EXPECT_LT(map[2], 0.0);
}

// With few records the picture is whole before the box is first drawn; the visible box is dashed
// while the display's highlighting is on, solid otherwise.
TEST_F(ViewBoxRecording, TheVisibleBoxIsDashedWhileHighlightingIsOn) {
  for (int16_t highlighting : {0, 1}) {
    g_screen_highlight_mode = highlighting;
    testing::clear_recorded_display_calls();
    post_keys("D\n\n");
    zoom_command(0, nullptr);
    const std::vector<Vector> all = recorded_vectors();
    EXPECT_EQ(plain_runs_before_last_xor(all).size(), 1u) << highlighting;
    int visible = 0, dashed = 0;
    for (const Vector& v : all) {
      if (!is_xor(v) || (v.colour & 0xff) != kViewBoxVisibleColour) continue;
      ++visible;
      dashed += (v.colour & kRasterHighlightBit) != 0;
    }
    EXPECT_EQ(visible, 4) << highlighting;
    EXPECT_EQ(dashed, highlighting ? 4 : 0);
  }
  g_screen_highlight_mode = 0;
}

TEST_F(ViewBoxRecording, EnterWithTheBoxUnchangedKeepsTheViewAndACancelPutsTheScreenBack) {
  post_keys("D\n\n");
  zoom_command(0, nullptr);
  expectView(9.0, 9.0, 4.5, 1e-9);
  EXPECT_EQ(previous_view_count(), 0);

  testing::clear_recorded_display_calls();
  post_keys("D\n");
  post_motion_to(10.0, 5.0);
  post_cancel();  // cancel
  zoom_command(0, nullptr);
  expectView(9.0, 9.0, 4.5, 1e-9);
  EXPECT_EQ(previous_view_count(), 0);
  // The view is shown again as it was: after the box's last stroke both lines are drawn in the
  // view's own mapping.
  const std::vector<Vector> all = recorded_vectors();
  size_t last_xor = all.size();
  for (size_t i = 0; i < all.size(); ++i)
    if (is_xor(all[i])) last_xor = i;
  ASSERT_LT(last_xor, all.size());
  const double lines[2][4] = {{1, 1, 5, 3}, {8, 6, 11, 6}};
  for (const double* l : lines) {
    int ax, ay, bx, by;
    view_pixel(9.0, 9.0, 4.5, l[0], l[1], &ax, &ay);
    view_pixel(9.0, 9.0, 4.5, l[2], l[3], &bx, &by);
    bool found = false;
    for (size_t i = last_xor + 1; i < all.size(); ++i)
      found = found || (!is_xor(all[i]) && std::abs(all[i].x1 - ax) <= 1 && std::abs(all[i].y1 - ay) <= 1 &&
                        std::abs(all[i].x2 - bx) <= 1 && std::abs(all[i].y2 - by) <= 1);
    EXPECT_TRUE(found) << "the line from " << l[0] << "," << l[1] << " is not shown again";
  }
}

TEST_F(ViewBoxRecording, WindowPickingReturnsTheBoxAndACancelReturnsMinusOneWithTheBufferEmpty) {
  // Mode 1 shows the view itself: the box starts as the view and is moved by the pointer.
  double out[4] = {};
  post_motion_to(0.0, 0.0);  // anything: the box is pushed back inside
  post_keys("\n");
  EXPECT_EQ(run_view_box_zoom(1, out), 0);
  EXPECT_NEAR(out[2] - out[0], 18.0, 1e-9);
  EXPECT_NEAR(out[3] - out[1], 9.0, 1e-9);
  EXPECT_NEAR(out[0], 0.0, 1e-9);
  EXPECT_NEAR(out[1], 0.0, 1e-9);
  // The screen is left as it was found: every stroke of the box was drawn twice.
  testing::clear_recorded_display_calls();
  post_cancel();
  EXPECT_EQ(run_view_box_zoom(1, out), -1);
  EXPECT_EQ(g_input_buffer[0], '\0');
  const std::vector<Vector> all = recorded_vectors();
  ASSERT_EQ(all.size() % 2, 0u);
  const size_t half = all.size() / 2;
  EXPECT_TRUE(std::equal(all.begin(), all.begin() + static_cast<long>(half), all.begin() + static_cast<long>(half)));
  expectView(9.0, 9.0, 4.5, 1e-9);
}

using ViewBoxRaster = ViewBoxScreen<RasterDisplayDriver>;

TEST_F(ViewBoxRaster, TheScreenShowsTheAcceptedBoxAsTheNewView) {
  // Panned to (10, 5), then sized to the right edge at x 13: the box (1,2)-(13,8) becomes the
  // view (height 6, centre (7, 5)).
  post_keys("D\n");
  post_motion_to(10.0, 5.0);
  post_pick_at(10.0, 5.0);
  post_motion_to(13.0, 5.0);
  post_keys("\n");
  zoom_command(0, nullptr);
  expectView(6.0, 7.0, 5.0, 2.0 * kBoxHeight / kHeight);
  const std::string png = tempPath("screen.png");
  ASSERT_EQ(driver_.writePng(png.c_str()), 0);
  testing::ScreenImage image;
  ASSERT_TRUE(testing::read_png(png, &image));
  const double h = vp_->view_height, cx = vp_->view_centre[0], cy = vp_->view_centre[1];
  // The line (8,6)-(11,6) in the new view, and not where the old view showed it (its old
  // pixels left of x 10 lie outside its new ones).
  for (double x : {8.5, 9.5, 10.5}) {
    int px, py;
    view_pixel(h, cx, cy, x, 6.0, &px, &py);
    EXPECT_TRUE(image.litNear(px, py)) << x;
    view_pixel(9.0, 9.0, 4.5, x, 6.0, &px, &py);
    if (x < 10.0) {
      EXPECT_FALSE(image.lit(px, py)) << x;
    }
  }
  // Nothing of the box's picture is left: every lit pixel lies on one of the two lines.
  int stray = 0;
  for (int y = 0; y < kHeight; ++y)  // the graphics area, above the text area
    for (int x = 0; x < image.width; ++x) {
      if (!image.lit(x, y)) continue;
      const double dx = cx - h + (x + 0.5) * h / kHeight, dy = cy - h / 2.0 + (kHeight - 1 - y + 0.5) * h / kHeight;
      const bool on_second = std::fabs(dy - 6.0) < 0.1 && dx > 7.9 && dx < 11.1;
      // (1,1)-(5,3): y = 1 + (x - 1) / 2.
      const bool on_first = std::fabs(dy - (1.0 + (dx - 1.0) / 2.0)) < 0.15 && dx > 0.9 && dx < 5.1;
      stray += !(on_second || on_first);
    }
  EXPECT_EQ(stray, 0);
}

TEST(ViewBoxRange, TheDisplayRangeIsTheDrawingClippedToTheGeneratedWindowAndNarrowedAroundTheView) {
  const struct {
    const char* what;
    double low, high, glow, ghigh, vlow, vhigh;
    double out_low, out_high;
  } cases[] = {
      {"inside and narrow enough: the drawing's range", 2, 8, 0, 100, 4, 6, 2, 8},
      {"partly outside: clipped", -5, 8, 0, 100, 4, 6, 0, 8},
      {"wholly outside: the generated range", 200, 300, 0, 10, 3, 7, 0, 10},
      {"of zero width: the generated range", 5, 5, 0, 10, 3, 7, 0, 10},
      // 100 wide around a view 2 wide: narrowed to 6 around the view's centre 5, then shifted
      // up to start at the clipped range's start 0.
      {"wide: narrowed and shifted inside", 0, 100, 0, 100, 0, 2, 0, 6},
      {"wide: narrowed around the view", 0, 100, 0, 100, 49, 51, 47, 53},
      {"wide: shifted down to the clipped end", 0, 100, 0, 100, 98, 100, 94, 100},
  };
  for (const auto& c : cases) {
    double a = 0, b = 0;
    clamp_box_to_limits(c.low, c.high, c.glow, c.ghigh, c.vlow, c.vhigh, &a, &b);
    EXPECT_DOUBLE_EQ(a, c.out_low) << c.what;
    EXPECT_DOUBLE_EQ(b, c.out_high) << c.what;
  }
}

// A view made by duplicating the current one keeps where each entity's records start in its own
// display file: redisplayed from that file alone, it shows its entities again.
TEST_F(ViewBoxRaster, ADuplicatedViewIsRedisplayedFromItsOwnDisplayFile) {
  vp_->screen_fraction[2] = 0.5;
  ViewportRecord* right = duplicate_current_view();
  ASSERT_NE(right, nullptr);
  right->view_number = static_cast<int16_t>(new_view_number());
  right->screen_fraction[0] = 0.5;
  right->screen_fraction[2] = 1.0;
  remap_new_view_to_screen(*vp_);
  remap_new_view_to_screen(*right);
  EXPECT_NE(right->entity_slot_stream, nullptr);
  EXPECT_EQ(view_window_open(right), 1);
  // The right half shows (0,-1.5)-(12,10.5): 10 pixels a unit from pixel 120.
  g_current_viewport = right;
  right->view_height = 12.0;
  right->view_centre[0] = 6.0;
  right->view_centre[1] = 4.5;
  update_view_matrices();
  update_view_transform(kViewAllowVirtualScreen);
  g_current_viewport = g_viewport_list;
  rebuild_all_views();
  // A line drawn while both views exist is recorded in the copy too.
  close_current_entity();
  g_current_entity = EntityRecord{};
  g_current_entity.type = kCoreLine;
  g_current_entity.point1 = Point3{2, 8, 0};
  g_current_entity.point2 = Point3{6, 8, 0};
  ASSERT_EQ(commit_new_entity(), 0);
  close_current_entity();
  auto lit_at = [&](double x, double y) {
    const std::string png = tempPath("halves.png");
    EXPECT_EQ(driver_.writePng(png.c_str()), 0);
    testing::ScreenImage image;
    EXPECT_TRUE(testing::read_png(png, &image));
    const int px = 120 + static_cast<int>(std::floor(x * 10.0));
    const int py = kHeight - 1 - static_cast<int>(std::floor((y + 1.5) * 10.0));
    return image.litNear(px, py);
  };
  clear_view_pixels(*right);
  EXPECT_FALSE(lit_at(9.5, 6.0));
  g_current_viewport = right;
  redisplay_current_view_command();
  g_current_viewport = g_viewport_list;
  EXPECT_TRUE(lit_at(9.5, 6.0));
  EXPECT_TRUE(lit_at(3.0, 2.0));
  EXPECT_TRUE(lit_at(4.0, 8.0));
  // Removing the copy closes its window and deletes its slot stream with it.
  g_current_viewport = right;
  remove_current_view();
  EXPECT_EQ(views_made(), 0);
  EXPECT_EQ(viewport_window_count(), 0);
  EXPECT_EQ(g_viewport_list, vp_);
  g_current_viewport = vp_;
}

}  // namespace
}  // namespace tracery
