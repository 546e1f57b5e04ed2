// VIEW3D in process on scripted answers, over one 200 x 100 view in plan: the orbit by typed
// angles and its refusals, Undo stepping back one step at a time, a cancel putting the start
// back, and the drafting aids put back as they were.
#include "commands/settings/interactive_view_command.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <string>
#include <vector>

#include "commands/settings/view_point_command.h"
#include "core/line_reader.h"
#include "core/point_entry.h"
#include "display/view_frames.h"
#include "display/view_transform.h"
#include "entities/entity_classes.h"
#include "display/viewport_chains.h"
#include "drawing/header_globals.h"
#include "foundation/coordinate_system.h"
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

double angle_from_z(const Vector3& d) {
  return std::acos(d.z / std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z)) * 180.0 / 3.141592653589793;
}

class InteractiveViewTest : public testing::BridgeTest {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    loadMessages();
    install_entity_classes();
    g_answers.clear();
    g_printed.clear();
    set_answer_source(queued_answer);
    set_output_sink([](const char* text) { g_printed += text; });
    install_point_entry();
    view_.view_number = 1;
    view_.pixel_box[2] = 199;
    view_.pixel_box[3] = 99;
    view_.aspect_ratio = 2.0;
    view_.view_height = 9.0;
    view_.view_centre[0] = 9.0;
    view_.view_centre[1] = 4.5;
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
  // The answers after the empty selection.
  void run(const std::vector<const char*>& answers) {
    g_answers.assign(answers.begin(), answers.end());
    g_answers.push_front("");
    interactive_3d_view_command(kInteractiveViewCommandNumber, nullptr);
    g_input_pending = 0;
  }
  ViewportRecord view_{};
};

TEST_F(InteractiveViewTest, TwoTypedAnglesOrbitAboutTheScreenAxisAtTheFirstByTheSecond) {
  run({"30,45", ""});
  EXPECT_NEAR(angle_from_z(view_.view_direction), 45.0, 1e-9) << g_printed;
  // The axis of the turn lies in the screen plane at 30 degrees: the direction leans at right
  // angles to it, so it has no component along the axis.
  const Vector3 axis{std::sin(30.0 * 3.141592653589793 / 180.0), -std::cos(30.0 * 3.141592653589793 / 180.0), 0.0};
  const Vector3& d = view_.view_direction;
  EXPECT_NEAR(d.x * axis.x + d.y * axis.y + d.z * axis.z, 0.0, 1e-9);
  EXPECT_EQ(g_3d_view_active, 0);
  // The same turn again adds up about the same axis.
  run({"30,45", "X"});
  EXPECT_NEAR(angle_from_z(view_.view_direction), 90.0, 1e-9);
}

TEST_F(InteractiveViewTest, RefusedAnglesSayWhyAndLeaveTheView) {
  const struct {
    const char* typed;
    const char* message;
  } cases[] = {
      {"30", "Type two angles separated by a comma"},
      {"400,10", "The axis angle must lie between 0 and 360 degrees."},
      {"10,-5", "The turn must lie between 0 and 360 degrees."},
      {"x,10", "The axis angle must lie between 0 and 360 degrees."},
  };
  for (const auto& c : cases) {
    g_printed.clear();
    run({c.typed, ""});
    EXPECT_NE(g_printed.find(c.message), std::string::npos) << c.typed << g_printed;
    EXPECT_DOUBLE_EQ(view_.view_direction.z, 1.0) << c.typed;
    EXPECT_DOUBLE_EQ(view_.view_direction.x, 0.0) << c.typed;
  }
  // A good pair after a refused one is still taken.
  run({"30", "0,90", ""});
  EXPECT_NEAR(angle_from_z(view_.view_direction), 90.0, 1e-9) << g_printed;
}

TEST_F(InteractiveViewTest, UndoStepsBackOneStepAndNeverPastTheStart) {
  // Undo first: nothing to take back; then two orbits and one undo leave the first.
  run({"U", "0,30", "0,20", "U", ""});
  EXPECT_NEAR(angle_from_z(view_.view_direction), 30.0, 1e-9) << g_printed;
  run({"0,10", "U", "U", "U", ""});
  EXPECT_NEAR(angle_from_z(view_.view_direction), 30.0, 1e-9);
}

TEST_F(InteractiveViewTest, TheTypedOptionsSetTheirViewValues) {
  const struct {
    std::vector<const char*> answers;
    Vector3 direction;
    Point3 target;
    double height, twist;
    int perspective;
    const char* message;
  } cases[] = {
      {{"TW", "90", ""}, {0, 0, 1}, {0, 0, 0}, 9.0, 1.5707963267948966, 0, nullptr},
      {{"D", "20", ""}, {0, 0, 20}, {0, 0, 0}, 9.0, 0.0, 1, nullptr},
      {{"D", "0", "5", ""}, {0, 0, 5}, {0, 0, 0}, 9.0, 0.0, 1, "The value must be greater than zero."},
      {{"Z", "2", ""}, {0, 0, 1}, {0, 0, 0}, 4.5, 0.0, 0, nullptr},
      // Camera angles: elevation 0 and azimuth 90 look from +Y at the target.
      {{"CA", "0", "90", ""}, {0, 1, 0}, {0, 0, 0}, 9.0, 0.0, 0, nullptr},
      {{"CA", "100", "0", "0", ""}, {1, 0, 0}, {0, 0, 0}, 9.0, 0.0, 0,
       "The elevation must lie between -90 and 90 degrees."},
      // Target angles keep the camera (0,0,1): the target moves to look along -X from it.
      {{"TA", "0", "0", ""}, {-1, 0, 0}, {1, 0, 1}, 9.0, 0.0, 0, nullptr},
      // The switch keyword first: the azimuth is asked first, then the elevation.
      {{"CA", "T", "90", "30", ""}, {0, 0.8660254037844387, 0.5}, {0, 0, 0}, 9.0, 0.0, 0, nullptr},
      // Switching back after the elevation asks it again (it is no longer taken as entered).
      {{"CA", "30", "T", "45", "90", ""}, {0, 0.7071067811865476, 0.7071067811865476}, {0, 0, 0}, 9.0, 0.0, 0,
       nullptr},
      {{"CA", "x", "30", "90", ""}, {0, 0.8660254037844387, 0.5}, {0, 0, 0}, 9.0, 0.0, 0,
       "An angle or Toggle is expected."},
      {{"PO", "1,2,3", "1,2,13", ""}, {0, 0, 10}, {1, 2, 3}, 9.0, 0.0, 0, nullptr},
      {{"PO", "1,2,3", "1,2,3", "1,2,4", ""}, {0, 0, 1}, {1, 2, 3}, 9.0, 0.0, 0,
       "The camera must lie away from the target."},
  };
  for (const auto& c : cases) {
    view_.view_direction = Vector3{0, 0, 1};
    view_.target = Point3{};
    // The middle of the view on the target: the command keeps the target where it is.
    view_.view_centre[0] = view_.view_centre[1] = 0.0;
    view_.view_height = 9.0;
    view_.view_mode = 0;
    view_.twist_angle = 0.0;
    view_.lens_length = 50.0;
    update_view_matrices();
    g_printed.clear();
    run(c.answers);
    const char* what = c.answers[0];
    EXPECT_NEAR(view_.view_direction.x, c.direction.x, 1e-9) << what << c.answers.size() << g_printed;
    EXPECT_NEAR(view_.view_direction.y, c.direction.y, 1e-9) << what;
    EXPECT_NEAR(view_.view_direction.z, c.direction.z, 1e-9) << what;
    EXPECT_NEAR(view_.target.x, c.target.x, 1e-9) << what;
    EXPECT_NEAR(view_.target.y, c.target.y, 1e-9) << what;
    EXPECT_NEAR(view_.target.z, c.target.z, 1e-9) << what;
    EXPECT_NEAR(view_.view_height, c.height, 1e-9) << what;
    EXPECT_NEAR(view_.twist_angle, c.twist, 1e-9) << what;
    EXPECT_EQ(view_.view_mode & 1, c.perspective) << what;
    if (c.message) {
      EXPECT_NE(g_printed.find(c.message), std::string::npos) << what << g_printed;
    }
    EXPECT_TRUE(g_answers.empty()) << what;
  }
}

// The view turns about its target: a view whose middle lies away from the target gets the target
// under its middle, at the middle depth of the command box (the limits 12 x 9, z 0..12), with
// the same picture.
TEST_F(InteractiveViewTest, TheTargetGoesUnderTheMiddleOfTheViewFirst) {
  run({""});
  EXPECT_NEAR(view_.target.x, 9.0, 1e-9) << g_printed;
  EXPECT_NEAR(view_.target.y, 4.5, 1e-9);
  EXPECT_NEAR(view_.target.z, 6.0, 1e-9);
  EXPECT_NEAR(view_.view_centre[0], 0.0, 1e-9);
  EXPECT_NEAR(view_.view_centre[1], 0.0, 1e-9);
  EXPECT_DOUBLE_EQ(view_.view_height, 9.0);
  // The world point (3, 2) lies where it lay: 6 left of and 2.5 below the middle.
  Point3 d{};
  transform_point(d, Point3{3, 2, 0}, view_.world_to_display, 1);
  EXPECT_NEAR(d.x - view_.view_centre[0], -6.0, 1e-9);
  EXPECT_NEAR(d.y - view_.view_centre[1], -2.5, 1e-9);
  // The typed orbit then turns the view about the middle.
  run({"30,45", ""});
  EXPECT_NEAR(view_.target.x, 9.0, 1e-9);
  EXPECT_NEAR(view_.target.y, 4.5, 1e-9);
}

TEST_F(InteractiveViewTest, InPerspectiveZoomSetsTheLensLength) {
  view_.view_direction = Vector3{0, 0, 10};
  view_.view_mode = 1;
  update_view_matrices();
  run({"Z", "35", ""});
  EXPECT_DOUBLE_EQ(view_.lens_length, 35.0);
  EXPECT_DOUBLE_EQ(view_.view_height, 9.0);
}

TEST_F(InteractiveViewTest, ACancelPutsTheViewOfTheStartBack) {
  run({"30,45", "0,10"});  // the end of the answers cancels
  EXPECT_DOUBLE_EQ(view_.view_direction.z, 1.0);
  EXPECT_DOUBLE_EQ(view_.twist_angle, 0.0);
  EXPECT_DOUBLE_EQ(view_.view_height, 9.0);
}

TEST_F(InteractiveViewTest, OffTurnsPerspectiveOffAndKeepsTheOtherModeBits) {
  view_.view_mode = 1 | 2;
  run({"O", ""});
  EXPECT_EQ(view_.view_mode & 3, 2);
}

TEST_F(InteractiveViewTest, TheDraftingAidsArePutBackOnlyWhenLeftAsTheCommandSetThem) {
  view_.snap_on = 1;
  g_orthogonal_mode = 1;
  g_coordinate_display = 2;
  run({""});
  EXPECT_EQ(view_.snap_on, 1);
  EXPECT_EQ(g_orthogonal_mode, 1);
  EXPECT_EQ(g_coordinate_display, 2);
  g_orthogonal_mode = 0;
  g_coordinate_display = 0;
}

int g_hidden_views = 0;
TEST_F(InteractiveViewTest, HideShowsTheSelectionWithHiddenLinesAndLeavesTheViewAsItIs) {
  g_hidden_views = 0;
  g_hidden_selection_view = [] { return ++g_hidden_views, 0; };
  run({"30,45", "H", ""});
  g_hidden_selection_view = nullptr;
  EXPECT_EQ(g_hidden_views, 1);
  EXPECT_NE(g_printed.find("Hiding the lines behind the selected objects"), std::string::npos) << g_printed;
  // The orbit before it is kept: Hide is no step of its own.
  EXPECT_LT(view_.view_direction.z, 0.99);
  // Undo after it takes back the orbit.
  g_hidden_selection_view = [] { return ++g_hidden_views, 0; };
  const double before = view_.view_direction.z;
  run({"30,45", "H", "U", ""});
  g_hidden_selection_view = nullptr;
  EXPECT_DOUBLE_EQ(view_.view_direction.z, before);
  EXPECT_EQ(g_hidden_views, 2);
  // Without the program's hidden-line view the option says it is not there.
  g_printed.clear();
  run({"H", ""});
  EXPECT_NE(g_printed.find("That option is not available in this version."), std::string::npos) << g_printed;
}

TEST_F(InteractiveViewTest, ASecondStartIsRefusedWithAMessage) {
  g_3d_view_active = 1;
  run({"30,45", ""});
  EXPECT_NE(g_printed.find("The 3D view is being set already."), std::string::npos) << g_printed;
  EXPECT_DOUBLE_EQ(view_.view_direction.z, 1.0);
  g_3d_view_active = 0;
}

}  // namespace
}  // namespace tracery
