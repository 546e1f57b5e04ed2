// The application interface's procedures as the add-on helpers reach them: translations between
// the world, the current user system and a normal's frame, and the typed values of settings,
// the user system's three among them.
#include "appinterface/addon_procedures.h"

#include <gtest/gtest.h>

#include "foundation/coordinate_system.h"
#include "foundation/frames.h"
#include "support/drawing_fixture.h"

namespace tracery {
namespace {

void expect_point(const Point3d& got, double x, double y, double z, const char* what) {
  EXPECT_NEAR(got.x, x, 1e-9) << what;
  EXPECT_NEAR(got.y, y, 1e-9) << what;
  EXPECT_NEAR(got.z, z, 1e-9) << what;
}

class AddonProceduresTest : public testing::DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    // A user system moved to (10, 20, 0) and turned a quarter turn: user X is world Y.
    coordsys_ = CoordinateSystemRecord{};
    coordsys_.origin = {10, 20, 0};
    coordsys_.x_axis = {0, 1, 0};
    coordsys_.y_axis = {-1, 0, 0};
    coordsys_.name_index = -1;
    saved_ = g_current_coordsys;
    g_current_coordsys = &coordsys_;
    update_coordinate_system_matrices();
    install_addon_procedures();
  }
  void TearDown() override {
    g_current_coordsys = saved_;
    update_coordinate_system_matrices();
    DrawingTest::TearDown();
  }
  CoordinateSystemRecord coordsys_{};
  CoordinateSystemRecord* saved_ = nullptr;
};

TEST_F(AddonProceduresTest, TheHelpersTranslateThroughTheInterface) {
  Point3d out;
  ASSERT_EQ(translate_user_to_world(Point3d(1, 0, 0), &out, 0), 1);
  expect_point(out, 10, 21, 0, "user point");
  ASSERT_EQ(translate_user_to_world(Point3d(1, 0, 0), &out, 1), 1);
  expect_point(out, 0, 1, 0, "user direction");
  ASSERT_EQ(translate_world_to_user(Point3d(10, 21, 0), &out, 0), 1);
  expect_point(out, 1, 0, 0, "back to user");
  // The frame of (0, 0, -1): x runs the other way and z downwards.
  ASSERT_EQ(translate_world_to_extrusion_frame(Point3d(1, 2, 3), &out, Vector3d(0, 0, -1), 0), 1);
  expect_point(out, -1, 2, -3, "into the frame");
  ASSERT_EQ(translate_extrusion_frame_to_world(out, &out, Vector3d(0, 0, -1), 0), 1);
  expect_point(out, 1, 2, 3, "back from the frame");
  // A designator of another type is refused.
  TypedValue text{};
  text.code = 5005;
  EXPECT_EQ(addon_translate_coordinates(Point3d(), text, text, 0, &out), 0);
}

TEST_F(AddonProceduresTest, TheUserSystemsMatrixAndSettingsComeFromTheProgram) {
  Matrix3d m;
  ASSERT_EQ(user_coordinate_system_matrix(&m), 1);
  Point3d p(1, 0, 0);
  expect_point(p.transformBy(m), 10, 21, 0, "user X in the world");
  TypedValue value{};
  ASSERT_EQ(addon_get_setting_typed(kUserYDirectionSetting, &value), kAddonDone);
  EXPECT_EQ(value.code, kAddonValuePoint);
  EXPECT_EQ(value.value.point[0], -1.0);
  // A setting of the table by its name, and a name no setting has.
  ASSERT_EQ(addon_get_setting_typed("USERTIMERON", &value), kAddonDone);
  EXPECT_EQ(value.code, kAddonValueShort);
  EXPECT_EQ(addon_get_setting_typed("NO_SUCH_SETTING", &value), 0);
}

}  // namespace
}  // namespace tracery
