// VIEW3D driven by scripted pointer events on the recording driver's screen, with nothing
// selected (the sample model stands in): a pick at the main prompt starts an orbit that follows
// the pointer, Distance follows the pointer along its slider, whose marker is drawn by exclusive
// or where the pointer stands along the bar and taken away again, and a cancel puts the option's
// start back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "commands/settings/interactive_view_command.h"
#include "core/drag_loop.h"
#include "core/event_queue.h"
#include "core/event_services.h"
#include "core/line_reader.h"
#include "core/startup.h"
#include "core/screen_drawing.h"
#include "display/display_driver.h"
#include "display/entity_display_state.h"
#include "display/entity_screen.h"
#include "display/view_frames.h"
#include "display/view_sliders.h"
#include "drawing/header_globals.h"
#include "foundation/viewport_record.h"
#include "support/drawing_fixture.h"
#include "support/recording_display_driver.h"
#include "support/scripted_events.h"

namespace tracery {
namespace {

constexpr int kWidth = 200;
constexpr int kHeight = 100;
constexpr double kDegree = 3.141592653589793 / 180.0;

class RecordingScreen : public testing::RecordingDisplayDriver {
 public:
  void screenSize(int* width, int* height) const override {
    *width = kWidth;
    *height = kHeight;
  }
};

struct Vector {
  int x1, y1, x2, y2, colour;
};

std::vector<Vector> drawn_vectors() {
  std::vector<Vector> out;
  for (const std::string& c : testing::recorded_display_calls()) {
    Vector v{};
    if (std::sscanf(c.c_str(), "vector %d %d %d %d %d", &v.x1, &v.y1, &v.x2, &v.y2, &v.colour) == 5) out.push_back(v);
  }
  return out;
}

// The slider markers drawn, in order: the pixel of each diamond's centre (four strokes by
// exclusive or, each from the end of the one before and the last back to the first's start, the
// first rising to the right).
struct Pixel {
  int x, y;
};
std::vector<Pixel> marker_centres(const std::vector<Vector>& v) {
  std::vector<Pixel> out;
  for (size_t i = 0; i + 3 < v.size(); ++i) {
    bool diamond = (v[i].colour & 0x100) != 0 && v[i].x2 > v[i].x1 && v[i].y2 < v[i].y1;
    for (size_t k = 0; k < 4 && diamond; ++k) {
      const Vector& a = v[i + k];
      const Vector& b = v[i + (k + 1) % 4];
      diamond = (a.colour & 0x100) && a.x2 == b.x1 && a.y2 == b.y1;
    }
    if (diamond) out.push_back({v[i].x2, v[i].y1});
  }
  return out;
}

int no_keys() { return -1; }

double angle_from_z(const Vector3& d) {
  return std::acos(d.z / std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z)) / kDegree;
}
double length_of(const Vector3& d) { return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z); }

class InteractiveViewDragTest : public testing::DrawingTest {
 protected:
  InteractiveViewDragTest() : DrawingTest(testing::DatabaseSetup{.keepInMemory = true}) {}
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
    g_model_space.limits_max[0] = 20.0;
    g_model_space.limits_max[1] = 10.0;
    start_session_display();
    g_drag_mode = 2;
    ASSERT_NE(g_current_viewport, nullptr);
    const ViewportRecord& vp = *g_current_viewport;
    left_ = vp.pixel_box[0];
    top_ = vp.pixel_box[1];
    width_ = vp.pixel_box[2] - vp.pixel_box[0] + 1;
    height_ = vp.pixel_box[3] - vp.pixel_box[1] + 1;
    testing::clear_recorded_display_calls();
  }
  void TearDown() override {
    set_key_source(nullptr);
    set_event_pump(nullptr);
    g_display_driver = nullptr;
    DrawingTest::TearDown();
  }
  // The command with the scripted events posted before it: an empty selection first.
  void run() {
    testing::g_scripted_events.push_front({0, '\n', 0, 0});
    interactive_3d_view_command(kInteractiveViewCommandNumber, nullptr);
    g_input_pending = 0;
    EXPECT_TRUE(testing::g_scripted_events.empty()) << testing::printed_text();
    EXPECT_EQ(g_drag_state, 0);
    EXPECT_EQ(g_preview_shown, 0);
    EXPECT_EQ(slider_active(), 0);
  }
  int centre_x() const { return left_ + width_ / 2; }
  int centre_y() const { return top_ + height_ / 2; }
  // The pixel at that share of the view's width.
  int across(double share) const { return left_ + static_cast<int>(std::lround(share * width_)); }
  RecordingScreen driver_;
  int left_ = 0, top_ = 0, width_ = 1, height_ = 1;
};

// A move of a quarter of the view's height from the picked point turns the view by 45 degrees
// about the screen axis across the move: right turns about the screen's Y axis, up about its X.
TEST_F(InteractiveViewDragTest, AnOrbitFollowsThePointerFromThePickedPoint) {
  const struct {
    const char* name;
    int dx, dy;  // pixels, y downwards
    double turn;
    bool about_y;  // the screen axis of the turn: Y (the direction keeps y = 0) or X
  } cases[] = {
      {"right", 1, 0, 45.0, true},
      {"up", 0, -1, 45.0, false},
      {"left, half as far", -1, 0, 22.5, true},
  };
  for (const auto& c : cases) {
    g_current_viewport->view_direction = Vector3{0, 0, 1};
    g_current_viewport->twist_angle = 0.0;
    update_view_matrices();
    const int step = c.turn == 45.0 ? height_ / 4 : height_ / 8;
    testing::post_pick_at_pixel(centre_x(), centre_y());
    testing::post_motion_at_pixel(centre_x() + c.dx * step / 2, centre_y() + c.dy * step / 2);
    testing::post_motion_at_pixel(centre_x() + c.dx * step, centre_y() + c.dy * step);
    testing::post_pick_at_pixel(centre_x() + c.dx * step, centre_y() + c.dy * step);
    testing::post_keys("\n");
    run();
    const Vector3 d = g_current_viewport->view_direction;
    EXPECT_NEAR(angle_from_z(d), c.turn, 1.5) << c.name << testing::printed_text();
    EXPECT_NEAR(c.about_y ? d.y : d.x, 0.0, 1e-9) << c.name;
    EXPECT_NEAR(length_of(d), 1.0, 1e-9) << c.name;
    // The preview set was drawn (and erased) at every position by exclusive or.
    int xor_strokes = 0;
    for (const Vector& v : drawn_vectors()) xor_strokes += (v.colour & 0x100) ? 1 : 0;
    EXPECT_GT(xor_strokes, 0) << c.name;
    testing::clear_recorded_display_calls();
  }
  // Typed angles in the orbit's prompt orbit from the view at its start.
  g_current_viewport->view_direction = Vector3{0, 0, 1};
  update_view_matrices();
  testing::post_pick_at_pixel(centre_x(), centre_y());
  testing::post_motion_at_pixel(centre_x() + 30, centre_y());
  testing::post_keys("0,30\n\n");
  run();
  EXPECT_NEAR(angle_from_z(g_current_viewport->view_direction), 30.0, 1e-9) << testing::printed_text();
}

TEST_F(InteractiveViewDragTest, ACancelledOrbitPutsTheViewBack) {
  testing::post_pick_at_pixel(centre_x(), centre_y());
  testing::post_motion_at_pixel(centre_x() + height_ / 4, centre_y());
  testing::post_cancel();
  testing::post_keys("\n");
  run();
  const Vector3 d = g_current_viewport->view_direction;
  EXPECT_DOUBLE_EQ(d.x, 0.0) << testing::printed_text();
  EXPECT_DOUBLE_EQ(d.y, 0.0);
  EXPECT_DOUBLE_EQ(d.z, 1.0);
}

// Distance: the slider's marker stands where the pointer stands along the bar (which spans the
// middle eight tenths of the view), each marker is drawn again to take it away, and a pick takes
// the distance at the pointer: at half the width the camera goes to four times its distance.
TEST_F(InteractiveViewDragTest, TheDistanceSliderMarkerFollowsThePointer) {
  testing::post_keys("D\n");
  const double shares[] = {0.3, 0.5, 0.7};
  for (double f : shares) testing::post_motion_at_pixel(across(f), centre_y());
  testing::post_pick_at_pixel(across(0.5), centre_y());
  testing::post_keys("\n");
  run();
  const ViewportRecord& vp = *g_current_viewport;
  EXPECT_NEAR(length_of(vp.view_direction), 4.0, 0.1) << testing::printed_text();
  EXPECT_EQ(vp.view_mode & 1, 1);
  const std::vector<Pixel> markers = marker_centres(drawn_vectors());
  // Each marker is shown at the start, at every move, and drawn once more to remove it; the bar
  // runs along the bottom of the view.
  std::map<int, int> drawn;
  for (const Pixel& m : markers) {
    ++drawn[m.x];
    EXPECT_GT(m.y, top_ + height_ * 3 / 4) << "a marker above the bottom of the view";
  }
  for (const auto& [x, count] : drawn) EXPECT_EQ(count % 2, 0) << "a marker left at pixel " << x;
  // The start value -0.5 lies at a quarter of the bar, then the marker goes where the pointer is.
  std::vector<double> expected = {0.25};
  for (double f : shares) expected.push_back(f);
  for (double f : expected) {
    const int at = left_ + static_cast<int>(std::lround((0.1 + 0.8 * f) * width_));
    bool found = false;
    for (const Pixel& m : markers) found = found || std::abs(m.x - at) <= 2;
    EXPECT_TRUE(found) << "no marker near pixel " << at << " for the pointer at " << f;
  }
}

TEST_F(InteractiveViewDragTest, ACancelledDistanceDragPutsTheViewBack) {
  const double height = g_current_viewport->view_height;
  testing::post_keys("D\n");
  testing::post_motion_at_pixel(across(0.7), centre_y());
  testing::post_cancel();
  testing::post_keys("\n");
  run();
  const ViewportRecord& vp = *g_current_viewport;
  EXPECT_NEAR(length_of(vp.view_direction), 1.0, 1e-12) << testing::printed_text();
  EXPECT_EQ(vp.view_mode & 1, 0);
  EXPECT_DOUBLE_EQ(vp.view_height, height);
  // A typed distance in the same prompt is still taken.
  testing::post_keys("D\n");
  testing::post_motion_at_pixel(across(0.7), centre_y());
  testing::post_keys("3\n\n");
  run();
  EXPECT_NEAR(length_of(g_current_viewport->view_direction), 3.0, 1e-12) << testing::printed_text();
}

// Zoom: a pick at half the width divides the view height by four; twist follows the pointer's
// angle about the middle of the view.
TEST_F(InteractiveViewDragTest, ZoomAndTwistFollowThePointer) {
  const double height = g_current_viewport->view_height;
  testing::post_keys("Z\n");
  testing::post_motion_at_pixel(across(0.3), centre_y());
  testing::post_pick_at_pixel(across(0.5), centre_y());
  testing::post_keys("\n");
  run();
  EXPECT_NEAR(g_current_viewport->view_height, height / 4.0, height * 0.03) << testing::printed_text();
  testing::post_keys("TW\n");
  testing::post_motion_at_pixel(centre_x() + 20, centre_y() + 5);
  testing::post_pick_at_pixel(centre_x(), centre_y() - 20);
  testing::post_keys("\n");
  run();
  EXPECT_NEAR(g_current_viewport->twist_angle, 90.0 * kDegree, 3.0 * kDegree) << testing::printed_text();
}

// The clip planes follow the pointer across the view from the command box's nearest depth (left)
// over its depth range (right): the box of the limits 20 x 10 reaches from 20 down to 0 in plan,
// 10 each way from the target, which the command puts at its middle depth.
TEST_F(InteractiveViewDragTest, TheClipPlanesFollowThePointerOverTheDepthOfTheBox) {
  testing::post_keys("CL\nF\n");
  testing::post_motion_at_pixel(across(0.2), centre_y());
  testing::post_pick_at_pixel(across(0.5), centre_y());
  testing::post_keys("\n");
  run();
  const ViewportRecord& vp = *g_current_viewport;
  EXPECT_NEAR(vp.front_clip, 0.0, 0.3) << testing::printed_text();
  EXPECT_EQ(vp.view_mode & 0x12, 0x12);
  testing::post_keys("CL\nB\n");
  testing::post_pick_at_pixel(across(0.25), centre_y());
  testing::post_keys("\n");
  run();
  EXPECT_NEAR(vp.back_clip, 5.0, 0.3) << testing::printed_text();
  EXPECT_EQ(vp.view_mode & 0x4, 0x4);
  EXPECT_NEAR(vp.front_clip, 0.0, 0.3);
}

// Pan: the target moves the other way from the pointer's way from the base point; a cancel puts
// it back. The view shows 10 units over its height.
TEST_F(InteractiveViewDragTest, APanFollowsThePointerFromItsBasePoint) {
  // A first run puts the target under the middle of the view.
  testing::post_keys("\n");
  run();
  const Point3 target = g_current_viewport->target;
  const double units = g_current_viewport->view_height / height_;
  testing::post_keys("PA\n");
  testing::post_pick_at_pixel(centre_x(), centre_y());
  testing::post_motion_at_pixel(centre_x() + 10, centre_y());
  testing::post_pick_at_pixel(centre_x() + 20, centre_y() - 10);
  testing::post_keys("\n");
  run();
  EXPECT_NEAR(g_current_viewport->target.x, target.x - 20 * units, 1.5 * units) << testing::printed_text();
  EXPECT_NEAR(g_current_viewport->target.y, target.y - 10 * units, 1.5 * units);
  const Point3 panned = g_current_viewport->target;
  testing::post_keys("PA\n");
  testing::post_pick_at_pixel(centre_x(), centre_y());
  testing::post_motion_at_pixel(centre_x() + 30, centre_y());
  testing::post_cancel();
  testing::post_keys("\n");
  run();
  EXPECT_DOUBLE_EQ(g_current_viewport->target.x, panned.x);
  EXPECT_DOUBLE_EQ(g_current_viewport->target.y, panned.y);
}

// Camera angles: across the view the pointer sets the azimuth (the middle 0, the right edge a
// half turn), up and down the elevation (the top a quarter turn); a typed angle stays as typed.
TEST_F(InteractiveViewDragTest, CameraAnglesFollowThePointerUntilTyped) {
  const double r = kDegree;
  const struct {
    const char* name;
    const char* typed;  // before the pointer moves
    double share_x, share_up;  // of the width from the left, of the height from the middle
    double elevation, azimuth;
  } cases[] = {
      {"across", "", 0.75, 0.0, 0.0, 90.0},
      {"up", "", 0.5, 0.25, 45.0, 0.0},
      {"elevation typed", "30\n", 0.75, 0.25, 30.0, 90.0},
  };
  for (const auto& c : cases) {
    g_current_viewport->view_direction = Vector3{0, 0, 1};
    update_view_matrices();
    testing::post_keys("CA\n");
    testing::post_keys(c.typed);
    const int y = centre_y() - static_cast<int>(std::lround(c.share_up * height_));
    testing::post_motion_at_pixel(across(c.share_x) - 5, y);
    testing::post_motion_at_pixel(across(c.share_x), y);
    testing::post_pick_at_pixel(across(c.share_x), y);
    testing::post_keys("\n");
    run();
    const Vector3 d = g_current_viewport->view_direction;
    const double e = c.elevation * r, a = c.azimuth * r;
    EXPECT_NEAR(d.x, std::cos(e) * std::cos(a), 0.03) << c.name << testing::printed_text();
    EXPECT_NEAR(d.y, std::cos(e) * std::sin(a), 0.03) << c.name;
    EXPECT_NEAR(d.z, std::sin(e), 0.03) << c.name;
  }
}

// The status line's field of the coordinates shows the drag's value while the drag runs, written
// anew only when the value changed, the last one the value kept; after the drag the coordinates
// are back.
TEST_F(InteractiveViewDragTest, EachDragShowsItsValueInTheStatusLineWhileItRuns) {
  const double height = g_current_viewport->view_height;
  const struct {
    const char* name;
    const char* keys;  // the option
    const char* prefix;  // of its readout
    // Shares of the view's width and height from its middle (y up) for the moves; the pick is at
    // the last. A move to the same place again shows nothing new.
    std::vector<std::pair<double, double>> moves;
    double (*kept)(const ViewportRecord& vp, double start_height);  // the value as shown
    size_t value_index;  // which number of the readout
  } cases[] = {
      {"orbit", nullptr, "Orbit: ", {{0.1, 0.0}, {0.2, 0.0}, {0.2, 0.0}},
       [](const ViewportRecord& vp, double) { return angle_from_z(vp.view_direction); }, 1},
      {"distance", "D\n", "Distance: ", {{0.1, 0.0}, {0.2, 0.0}, {0.2, 0.0}},
       [](const ViewportRecord& vp, double) { return length_of(vp.view_direction); }, 0},
      {"zoom", "Z\n", "Zoom: ", {{-0.1, 0.0}, {0.1, 0.0}},
       [](const ViewportRecord& vp, double h) { return h / vp.view_height; }, 0},
      {"twist", "TW\n", "Angle: ", {{0.2, 0.1}, {0.0, 0.3}},
       [](const ViewportRecord& vp, double) { return vp.twist_angle / kDegree; }, 0},
      {"camera elevation", "CA\n", "Angle: ", {{0.1, 0.1}, {0.1, 0.2}},
       [](const ViewportRecord& vp, double) { return std::asin(vp.view_direction.z / length_of(vp.view_direction)) / kDegree; },
       0},
  };
  g_display_phase = 3;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    g_current_viewport->view_direction = Vector3{0, 0, 1};
    g_current_viewport->twist_angle = 0.0;
    g_current_viewport->view_mode = 0;
    g_current_viewport->view_height = height;
    update_view_matrices();
    const auto pixel = [&](std::pair<double, double> m) {
      return std::pair<int, int>{centre_x() + static_cast<int>(std::lround(m.first * width_)),
                                 centre_y() - static_cast<int>(std::lround(m.second * height_))};
    };
    if (c.keys) testing::post_keys(c.keys);
    else testing::post_pick_at_pixel(centre_x(), centre_y());
    for (const auto& m : c.moves) testing::post_motion_at_pixel(pixel(m).first, pixel(m).second);
    testing::post_pick_at_pixel(pixel(c.moves.back()).first, pixel(c.moves.back()).second);
    testing::post_keys("\n");
    testing::clear_recorded_display_calls();
    run();
    std::vector<std::string> fields;
    for (const std::string& call : testing::recorded_display_calls())
      if (call.rfind("writeStatusField ", 0) == 0) fields.push_back(call.substr(17));
    std::vector<std::string> readouts;
    size_t last = 0;
    for (size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].rfind(c.prefix, 0) != 0) continue;
      EXPECT_TRUE(readouts.empty() || readouts.back() != fields[i]) << "shown again unchanged: " << fields[i];
      readouts.push_back(fields[i]);
      last = i;
    }
    ASSERT_GE(readouts.size(), 2u) << testing::printed_text();
    // The last readout shows the value the drag kept.
    std::string numbers = readouts.back().substr(std::strlen(c.prefix));
    for (char& ch : numbers)
      if (ch == ',') ch = ' ';
    double shown[2] = {};
    ASSERT_GE(std::sscanf(numbers.c_str(), "%lf %lf", &shown[0], &shown[1]), static_cast<int>(c.value_index) + 1)
        << readouts.back();
    EXPECT_NEAR(shown[c.value_index], c.kept(*g_current_viewport, height), 0.01) << readouts.back();
    // Then the coordinates stand there again.
    ASSERT_GT(fields.size(), last + 1) << "the readout is still shown";
    EXPECT_NE(fields.back().rfind(c.prefix, 0), 0u) << fields.back();
    EXPECT_NE(fields.back().find(','), std::string::npos) << fields.back();
  }
}

// The grid key does nothing while the view is set (the grid would be drawn into the preview).
TEST_F(InteractiveViewDragTest, TheGridKeyWaitsUntilTheViewIsSet) {
  ViewportRecord& vp = *g_current_viewport;
  const int16_t grid = vp.grid_on;
  testing::g_scripted_events.push_back({0, 7, 0, 0});
  testing::post_keys("\n");
  run();
  EXPECT_EQ(vp.grid_on, grid) << testing::printed_text();
  EXPECT_EQ(g_view_command_state, 0);
  // At the command prompt it switches the grid.
  testing::g_scripted_events.push_back({0, 7, 0, 0});
  testing::post_keys("\n");
  char line[64];
  read_input_line(line, sizeof line);
  EXPECT_NE(vp.grid_on, grid);
  testing::g_scripted_events.clear();
}

// The command parks snap, ortho and the coordinate display; what the user switches while it runs
// stays as switched, the rest is put back.
TEST_F(InteractiveViewDragTest, TheDraftingAidsSwitchedWhileItRunsStayAsSwitched) {
  g_orthogonal_mode = 0;
  g_coordinate_display = 2;
  // Ctrl+O turns ortho on; Ctrl+D turns the coordinate display off (from the command's 1).
  testing::g_scripted_events.push_back({0, 15, 0, 0});
  testing::g_scripted_events.push_back({0, 4, 0, 0});
  testing::post_keys("\n");
  run();
  EXPECT_EQ(g_orthogonal_mode, 1) << testing::printed_text();
  EXPECT_EQ(g_coordinate_display, 0);
  // Left alone, both come back as they were.
  g_orthogonal_mode = 0;
  g_coordinate_display = 2;
  testing::post_keys("\n");
  run();
  EXPECT_EQ(g_orthogonal_mode, 0);
  EXPECT_EQ(g_coordinate_display, 2);
  g_coordinate_display = 0;
}

// Only the preview set is drawn while the command runs, from its start on: the selected circle,
// or the sample model when nothing is selected, never the rectangle left out; after the command,
// however it ends, the whole drawing is drawn again. The vectors are told apart by their colours.
// Colours the sample model's faces do not use.
constexpr int kRectangleColour = 4;
constexpr int kCircleColour = 6;
// The number of driver calls at each Hide step.
std::vector<size_t> g_calls_at_hide;

void add_coloured(int type, Point3 a, Point3 b, double radius, int colour) {
  g_current_entity = EntityRecord{};
  g_current_entity.type = static_cast<int16_t>(type);
  g_current_entity.colour = static_cast<int16_t>(colour);
  if (type == kCoreCircle) {
    g_current_entity.centre = a;
    g_current_entity.radius = radius;
  } else {
    g_current_entity.point1 = a;
    g_current_entity.point2 = b;
  }
  ASSERT_EQ(append_current_entity(), 0);
  close_current_entity();
}

std::map<int, int> vectors_by_colour(size_t from, size_t to) {
  std::map<int, int> out;
  const std::vector<std::string>& calls = testing::recorded_display_calls();
  for (size_t i = from; i < to && i < calls.size(); ++i) {
    Vector v{};
    if (std::sscanf(calls[i].c_str(), "vector %d %d %d %d %d", &v.x1, &v.y1, &v.x2, &v.y2, &v.colour) == 5)
      ++out[v.colour & 0xFF];
  }
  return out;
}

TEST_F(InteractiveViewDragTest, OnlyThePreviewSetIsDrawnWhileItRuns) {
  const Point3 corners[] = {{2, 2, 0}, {8, 2, 0}, {8, 6, 0}, {2, 6, 0}};
  for (int i = 0; i < 4; ++i) add_coloured(kCoreLine, corners[i], corners[(i + 1) % 4], 0.0, kRectangleColour);
  add_coloured(kCoreCircle, Point3{14, 5, 0}, Point3{}, 2.0, kCircleColour);
  g_hidden_selection_view = [] {
    g_calls_at_hide.push_back(testing::recorded_display_calls().size());
    return 0;
  };
  enum End { kEnter, kExit, kUndoThenEnter, kCancel };
  const struct {
    const char* name;
    const char* selection;  // the answers to the selection: "L" selects the circle
    bool orbit_drag;        // the view changed by a pointer orbit, else by typed angles
    End end;
  } cases[] = {
      {"nothing selected, typed orbit", "\n", false, kEnter},
      {"circle selected, typed orbit", "L\n\n", false, kEnter},
      {"nothing selected, pointer orbit", "\n", true, kExit},
      {"circle selected, pointer orbit", "L\n\n", true, kEnter},
      {"nothing selected, undone", "\n", false, kUndoThenEnter},
      {"circle selected, cancelled", "L\n\n", false, kCancel},
  };
  for (const auto& c : cases) {
    g_current_viewport->view_direction = Vector3{0, 0, 1};
    g_current_viewport->twist_angle = 0.0;
    update_view_matrices();
    testing::clear_recorded_display_calls();
    g_calls_at_hide.clear();
    testing::post_keys(c.selection);
    testing::post_keys("H\n");
    if (c.orbit_drag) {
      testing::post_pick_at_pixel(centre_x(), centre_y());
      testing::post_motion_at_pixel(centre_x() + height_ / 8, centre_y());
      testing::post_pick_at_pixel(centre_x() + height_ / 8, centre_y());
    } else {
      testing::post_keys("30,45\n");
    }
    testing::post_keys("H\n");
    if (c.end == kEnter) testing::post_keys("\n");
    if (c.end == kExit) testing::post_keys("X\n");
    if (c.end == kUndoThenEnter) testing::post_keys("U\n\n");
    if (c.end == kCancel) testing::post_cancel();
    interactive_3d_view_command(kInteractiveViewCommandNumber, nullptr);
    g_input_pending = 0;
    EXPECT_TRUE(testing::g_scripted_events.empty()) << c.name << testing::printed_text();
    ASSERT_EQ(g_calls_at_hide.size(), 2u) << c.name << testing::printed_text();
    const bool kept = c.end == kEnter || c.end == kExit;
    EXPECT_EQ(std::fabs(g_current_viewport->view_direction.x) > 0.1, kept) << c.name << " the orbit kept";
    const bool selected = c.selection[0] == 'L';
    // At the start, then after the orbit.
    const size_t from[] = {0, g_calls_at_hide[0]};
    for (int step = 0; step < 2; ++step) {
      std::map<int, int> during = vectors_by_colour(from[step], g_calls_at_hide[step]);
      EXPECT_EQ(during[kRectangleColour], 0) << c.name << " step " << step;
      if (selected) {
        EXPECT_GT(during[kCircleColour], 0) << c.name << " step " << step;
      } else {
        EXPECT_EQ(during[kCircleColour], 0) << c.name << " step " << step;
        // The sample model's faces, in their own colours.
        int sample = 0;
        for (const auto& [colour, count] : during)
          if (colour != kRectangleColour && colour != kCircleColour) sample += count;
        EXPECT_GT(sample, 0) << c.name << " step " << step;
      }
    }
    std::map<int, int> after = vectors_by_colour(g_calls_at_hide[1], testing::recorded_display_calls().size());
    EXPECT_GT(after[kRectangleColour], 0) << c.name;
    EXPECT_GT(after[kCircleColour], 0) << c.name;
  }
  g_hidden_selection_view = nullptr;
}

}  // namespace
}  // namespace tracery
