// The system-variable table: look-up by name (upper-cased, internal names with or without their
// star), reading by kind, and the checks of a set: read-only, zero, negative, ranges, the
// transparent-command rule, hidden variables, locks; a refused set changes nothing.
#include "bridge/system_variables.h"

#include <gtest/gtest.h>

#include <cstring>

#include "drawing/header_globals.h"
#include "foundation/units.h"
#include "support/bridge_fixture.h"

namespace tracery {
namespace {

class SystemVariablesTest : public testing::BridgeTest {
 protected:
  void TearDown() override {
    reset_system_variables_state();
    BridgeTest::TearDown();
  }
  static SettingValue real(double v) {
    SettingValue s;
    s.kind = kSettingReal;
    s.real = v;
    return s;
  }
  static SettingValue shortValue(int v) {
    SettingValue s;
    s.kind = kSettingShort;
    s.integer = v;
    return s;
  }
};

TEST_F(SystemVariablesTest, NamesAreFoundUpperCasedAndInternalOnesWithOrWithoutTheStar) {
  char lower[] = "textheight";
  const int index = find_setting(lower);
  ASSERT_GE(index, 0);
  EXPECT_STREQ(lower, "TEXTHEIGHT") << "the name is upper-cased in place";
  EXPECT_STREQ(g_setting_descriptors[index].name, "TEXTHEIGHT");
  EXPECT_EQ(find_setting_name("REGENDEPTH"), find_setting_name("*REGENDEPTH"));
  EXPECT_GE(find_setting_name("REGENDEPTH"), 0);
  EXPECT_EQ(find_setting_name("NOSUCH"), -1);
  EXPECT_EQ(find_setting_name(nullptr), -1);
}

TEST_F(SystemVariablesTest, ReadingGivesTheValueByKindAndHidesHiddenVariablesFromTheCommand) {
  g_text_height = 0.25;
  g_model_space.limits_max[0] = 12.0;
  g_model_space.limits_max[1] = 9.0;
  SettingValue v;
  int index = -1;
  ASSERT_EQ(get_setting_value("TEXTHEIGHT", &index, &v, 1), 1);
  EXPECT_EQ(v.kind, kSettingReal);
  EXPECT_DOUBLE_EQ(v.real, 0.25);
  EXPECT_EQ(index, find_setting_name("TEXTHEIGHT"));
  ASSERT_EQ(get_setting_value("LIMITSMAX", nullptr, &v, 1), 1);
  EXPECT_EQ(v.kind, kSettingPoint2);
  EXPECT_DOUBLE_EQ(v.point[0], 12.0);
  EXPECT_DOUBLE_EQ(v.point[1], 9.0);
  EXPECT_EQ(get_setting_value("PLOTTING", nullptr, &v, 1), 0);
  EXPECT_EQ(v.kind, 0);
  EXPECT_EQ(get_setting_value("PLOTTING", nullptr, &v, 2), 1) << "an application reads hidden variables";
  EXPECT_EQ(v.kind, kSettingShort);
  EXPECT_EQ(g_setting_read_flags, 2);
  EXPECT_EQ(get_setting_value("NOSUCH", nullptr, &v, 2), 0);
}

TEST_F(SystemVariablesTest, ASetMeetsTheVariablesRulesOrChangesNothing) {
  g_global_linetype_scale = 1.0;
  g_polyline_width = 0.0;
  g_length_unit_mode = 2;
  g_curve_segments = 8;
  g_model_limits_check = 0;
  const struct {
    const char* name;
    SettingValue value;
    int result;
  } cases[] = {
      {"LINETYPESCALE", real(0.0), kSettingErrorZero},
      {"LINETYPESCALE", real(-2.0), 0},          // stored as its absolute value
      {"POLYLINEWIDTH", shortValue(3), 0},       // a short is widened to a real
      {"LENGTHUNITS", shortValue(6), kSettingErrorBadValue},
      {"LENGTHUNITS", shortValue(0), kSettingErrorBadValue},
      {"LENGTHUNITS", shortValue(5), 0},
      {"LENGTHUNITS", real(4.5), kSettingErrorBadValue},
      {"CURVESEGMENTS", shortValue(-3), kSettingErrorBadValue},
      {"CURVESEGMENTS", shortValue(0), kSettingErrorZero},
      {"LIMITSCHECK", shortValue(2), kSettingErrorBadValue},
      {"LIMITSCHECK", shortValue(1), 0},
      {"CREATED", real(1.0), kSettingErrorReadOnly},
      {"TEXTHEIGHT", SettingValue{}, -1},        // a value of no kind
      {"NOSUCH", real(1.0), -1},
  };
  for (const auto& c : cases) EXPECT_EQ(set_setting_value(c.name, c.value, 0, 1), c.result) << c.name;
  EXPECT_DOUBLE_EQ(g_global_linetype_scale, 2.0);
  EXPECT_DOUBLE_EQ(g_polyline_width, 3.0);
  EXPECT_EQ(g_length_unit_mode, 5);
  EXPECT_EQ(g_curve_segments, 8);
  EXPECT_EQ(g_model_limits_check, 1);
}

TEST_F(SystemVariablesTest, TransparentCommandsHiddenVariablesAndLocks) {
  g_tiled_mode = 1;
  EXPECT_EQ(set_setting_value("TILEDMODE", shortValue(0), 0, 2), kSettingErrorReadOnly) << "inside a transparent command";
  EXPECT_EQ(set_setting_value("TILEDMODE", shortValue(0), 1, 1), kSettingErrorReadOnly) << "an application at level 1";
  EXPECT_EQ(g_tiled_mode, 1);
  EXPECT_EQ(set_setting_value("TILEDMODE", shortValue(0), 0, 1), 0);
  EXPECT_EQ(g_tiled_mode, 0);
  g_plotting = 0;
  EXPECT_EQ(set_setting_value("PLOTTING", shortValue(1), 0, 1), -1) << "hidden from the command";
  EXPECT_EQ(set_setting_value("PLOTTING", shortValue(1), 1, 0), 0) << "an application sets it";
  EXPECT_EQ(g_plotting, 1);
  g_plotting = 0;
  lock_setting("textheight");
  EXPECT_EQ(set_setting_value("TEXTHEIGHT", real(3.0), 0, 1), kSettingErrorReadOnly);
  unlock_setting("TEXTHEIGHT");
  EXPECT_EQ(set_setting_value("TEXTHEIGHT", real(3.0), 0, 1), 0);
  EXPECT_DOUBLE_EQ(g_text_height, 3.0);
  lock_setting("TEXTHEIGHT");
  reset_system_variables_state();
  EXPECT_EQ(set_setting_value("TEXTHEIGHT", real(4.0), 0, 1), 0) << "the reset lifts the lock";
  EXPECT_EQ(set_setting_value("CREATED", real(4.0), 0, 1), kSettingErrorReadOnly) << "but keeps the built ones";
}

}  // namespace
}  // namespace tracery
