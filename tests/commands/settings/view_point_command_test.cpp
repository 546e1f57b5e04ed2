// VIEWPOINT in process on scripted answers, over one 200 x 100 view: the x,y,z reader, the
// twist that stands a user system upright, and what a typed direction changes in the view.
#include "commands/settings/view_point_command.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <string>
#include <vector>

#include "core/point_entry.h"
#include "display/view_frames.h"
#include "display/view_transform.h"
#include "display/viewport_chains.h"
#include "drawing/header_globals.h"
#include "foundation/coordinate_system.h"
#include "foundation/frames.h"
#include "foundation/input_services.h"
#include "foundation/text_utils.h"
#include "foundation/viewport_record.h"
#include "support/bridge_fixture.h"

namespace tracery {
namespace {

std::deque<std::string> g_answers;
std::string g_printed;

int queued_answer(char* buffer, size_t size) {
  if (g_answers.empty()) return -1;
  copy_text_bounded(buffer, g_answers.front().c_str(), size - 1);
  g_answers.pop_front();
  return 0;
}

TEST(ParseXyzText, TakesThreeValuesSeparatedByCommasOnly) {
  const struct {
    const char* text;
    int parsed;
    double x, y, z;
  } cases[] = {
      {"1,2,3", 1, 1.0, 2.0, 3.0},
      {"-0.5,1e2,0", 1, -0.5, 100.0, 0.0},
      {"1,2", 0, 7.0, 7.0, 7.0},
      {"1,,3", 0, 7.0, 7.0, 7.0},
      {"1,2,3,4", 0, 7.0, 7.0, 7.0},
      {"a,b,c", 0, 7.0, 7.0, 7.0},
      {"", 0, 7.0, 7.0, 7.0},
  };
  for (const auto& c : cases) {
    Point3 p{7.0, 7.0, 7.0};
    EXPECT_EQ(parse_xyz_text(c.text, &p), c.parsed) << c.text;
    EXPECT_DOUBLE_EQ(p.x, c.x) << c.text;
    EXPECT_DOUBLE_EQ(p.y, c.y) << c.text;
    EXPECT_DOUBLE_EQ(p.z, c.z) << c.text;
  }
}

TEST(CompassPointToDirection, TheInnerDiscIsAboveTheRingBelowAndTheOuterCircleStraightDown) {
  reset_view_point_command_state();
  const double r = 1.25;
  const struct {
    double px, py;
    double elevation_degrees;  // of the direction above the XY plane
    double plane_degrees;      // its angle in the XY plane (ignored straight up or down)
  } cases[] = {
      {0.0, 0.0, 90.0, 0.0},        {r / 2, 0.0, 45.0, 0.0},      {0.0, r * 0.999, 0.0, 90.0},
      {-1.5 * r, 0.0, -45.0, 180.0}, {0.0, -1.75 * r, -71.565, 270.0}, {2.0 * r, 0.0, -90.0, 0.0},
      {0.0, 5.0 * r, -90.0, 0.0},
  };
  for (const auto& c : cases) {
    const Vector3 d = compass_point_to_direction(c.px, c.py);
    const double length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    ASSERT_GT(length, 0.0) << c.px << "," << c.py;
    EXPECT_NEAR(std::asin(d.z / length) * 180.0 / M_PI, c.elevation_degrees, 0.1) << c.px << "," << c.py;
    if (std::fabs(c.elevation_degrees) < 90.0) {
      double plane = std::atan2(d.y, d.x) * 180.0 / M_PI;
      if (plane < 0.0) plane += 360.0;
      EXPECT_NEAR(plane, c.plane_degrees, 1e-9) << c.px << "," << c.py;
    }
  }
}

class ViewPointTest : public testing::BridgeTest {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    loadMessages();
    g_answers.clear();
    g_printed.clear();
    set_answer_source(queued_answer);
    set_output_sink([](const char* text) { g_printed += text; });
    install_point_entry();
    g_model_space.limits_min[0] = g_model_space.limits_min[1] = 0.0;
    g_model_space.limits_max[0] = 12.0;
    g_model_space.limits_max[1] = 9.0;
    view_.view_number = 1;
    view_.pixel_box[2] = 199;
    view_.pixel_box[3] = 99;
    view_.aspect_ratio = 2.0;
    view_.view_height = 9.0;
    view_.view_centre[0] = 9.0;
    view_.view_centre[1] = 4.5;
    view_.target = Point3{1.0, 2.0, 3.0};
    append_view(&view_);
    g_current_viewport = &view_;
    set_world_coordinate_system();
    update_view_matrices();
    update_view_transform(kViewAllowVirtualScreen);
  }
  void TearDown() override {
    set_output_sink(nullptr);
    unlink_view(&view_);
    g_current_viewport = nullptr;
    BridgeTest::TearDown();
  }
  void run(const std::vector<const char*>& answers) {
    g_answers.assign(answers.begin(), answers.end());
    view_point_command(kViewPointCommandNumber, nullptr);
    g_input_pending = 0;
  }
  // A user system with the axes given in world terms, at the origin.
  void useSystem(const Vector3& x, const Vector3& y) {
    CoordinateSystemRecord system = *g_current_coordsys;
    system.origin = Point3{};
    system.x_axis = x;
    system.y_axis = y;
    set_coordinate_system(system, -1);
  }
  // The screen direction of a user axis under the view's present twist.
  Vector3 onScreen(const Vector3& user_axis) {
    Vector3 v{};
    user_to_display_vector(user_axis, v);
    return v;
  }
  ViewportRecord view_{};
};

TEST_F(ViewPointTest, ATypedDirectionTurnsPerspectiveOffKeepsTheTargetAndFitsTheExtents) {
  view_.view_mode = 1;
  run({"1,1,1"});
  EXPECT_DOUBLE_EQ(view_.view_direction.x, 1.0);
  EXPECT_DOUBLE_EQ(view_.view_direction.y, 1.0);
  EXPECT_DOUBLE_EQ(view_.view_direction.z, 1.0);
  EXPECT_EQ(view_.view_mode & 1, 0);
  EXPECT_DOUBLE_EQ(view_.target.x, 1.0);
  EXPECT_DOUBLE_EQ(view_.target.z, 3.0);
  EXPECT_DOUBLE_EQ(view_.twist_angle, 0.0);
  // The window is centred on the drawing (here its limits) seen along the new direction.
  double window[4];
  ASSERT_TRUE(drawing_extents_window(window, 0.0));
  EXPECT_NEAR(view_.view_height, std::max(window[0], window[3] / 2.0), 1e-9);
  EXPECT_NEAR(view_.view_centre[0], window[1], 1e-9);
  EXPECT_NEAR(view_.view_centre[1], window[2], 1e-9);
  EXPECT_EQ(g_view_command_active, 0);
}

TEST_F(ViewPointTest, ZeroIsThePlanViewAndACancelOrEmptyAnswerChangesNothing) {
  view_.view_direction = Vector3{1.0, 0.0, 0.0};
  update_view_matrices();
  // An empty answer, and the end of the answers (a cancel).
  for (const std::vector<const char*>& answers : {std::vector<const char*>{""}, std::vector<const char*>{}}) {
    run(answers);
    EXPECT_DOUBLE_EQ(view_.view_direction.x, 1.0) << answers.size();
    EXPECT_DOUBLE_EQ(view_.view_height, 9.0) << answers.size();
  }
  run({"0,0,0"});
  EXPECT_DOUBLE_EQ(view_.view_direction.x, 0.0);
  EXPECT_DOUBLE_EQ(view_.view_direction.z, 1.0);
}

TEST_F(ViewPointTest, ASecondStartIsRefusedWithAMessage) {
  g_view_command_active = 1;
  run({"1,0,0"});
  EXPECT_NE(g_printed.find("The view direction is being chosen already."), std::string::npos) << g_printed;
  EXPECT_DOUBLE_EQ(view_.view_direction.z, 1.0);
  EXPECT_EQ(g_answers.size(), 1u);
}

TEST_F(ViewPointTest, WithoutTheWorldSwitchTheUserSystemStandsUpright) {
  g_world_view_setting = 0;
  const struct {
    const char* what;
    Vector3 x, y;
    const char* direction;
    Vector3 up;  // the user axis that must point up on the screen
  } cases[] = {
      // The world system seen along 1,1,1: its Z axis points up.
      {"world", {1, 0, 0}, {0, 1, 0}, "1,1,1", {0, 0, 1}},
      // A system turned a quarter about world Z, seen from its own side: its Z points up.
      {"turned", {0, 1, 0}, {-1, 0, 0}, "1,0,0", {0, 0, 1}},
      // A system whose Z lies along the view: its Y axis points up.
      {"plan", {0, 1, 0}, {-1, 0, 0}, "0,0,1", {0, 1, 0}},
  };
  for (const auto& c : cases) {
    useSystem(c.x, c.y);
    run({c.direction});
    const Vector3 up = onScreen(c.up);
    EXPECT_NEAR(up.x, 0.0, 1e-9) << c.what;
    EXPECT_GT(up.y, 0.1) << c.what;
    // The system stays current: no world switch without the setting.
    EXPECT_EQ(g_printed.find("The world coordinate system"), std::string::npos) << c.what;
  }
}

}  // namespace
}  // namespace tracery
