// The system-variable table: look-up by name (upper-cased, internal names with or without their
// star), reading by kind, and the checks of a set: read-only, zero, negative, ranges, the
// transparent-command rule, hidden variables, locks; a refused set changes nothing.
#include "bridge/system_variables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "drawing/header_globals.h"
#include "foundation/coordinate_system.h"
#include "foundation/units.h"
#include "support/bridge_fixture.h"

namespace tracery {
namespace {

// Drives the settings table through its find, get and set calls, then checks the result codes
// against the globals that hold the values. A set passes a value tagged with its kind, a flag
// telling an application from the variables command, and a level that can refuse the call. The
// table and its variables are shared global state, so the tests assign the starting values they
// rely on and put back what they patch. Several tests run an ordered list of sets on one variable,
// where the final value shows which of them were accepted.
class SystemVariablesTest : public testing::BridgeTest {
 protected:
  // Locks live in global state, so one left behind by a test would refuse sets in the next; they
  // are cleared before the base fixture goes down.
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
  // The tag alone makes this a short: the number is an int, and a test can retag the result as a
  // long.
  static SettingValue shortValue(int v) {
    SettingValue s;
    s.kind = kSettingShort;
    s.integer = v;
    return s;
  }
};

TEST_F(SystemVariablesTest, NamesAreFoundUpperCasedAndInternalOnesWithOrWithoutTheStar) {
  // A writable array is needed, since the look-up changes the caller's buffer; a string literal
  // could not be passed here.
  char lower[] = "textheight";
  const int index = find_setting(lower);
  // Asserted, not just expected: the index subscripts the descriptor table below, and -1 would
  // read in front of it.
  ASSERT_GE(index, 0);
  EXPECT_STREQ(lower, "TEXTHEIGHT") << "the name is upper-cased in place";
  EXPECT_STREQ(g_setting_descriptors[index].name, "TEXTHEIGHT");
  // Two failed look-ups would also compare equal, as -1 and -1; the next line rules that out.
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
  // Starts at -1 so that a match further down proves the read filled it in.
  int index = -1;
  ASSERT_EQ(get_setting_value("TEXTHEIGHT", &index, &v, 1), 1);
  EXPECT_EQ(v.kind, kSettingReal);
  EXPECT_DOUBLE_EQ(v.real, 0.25);
  EXPECT_EQ(index, find_setting_name("TEXTHEIGHT"));
  // The index output is optional; null is passed when only the value is wanted.
  ASSERT_EQ(get_setting_value("LIMITSMAX", nullptr, &v, 1), 1);
  EXPECT_EQ(v.kind, kSettingPoint2);
  EXPECT_DOUBLE_EQ(v.point[0], 12.0);
  EXPECT_DOUBLE_EQ(v.point[1], 9.0);
  // The value still holds the point read before, so kind 0 afterwards shows that a refused read
  // clears the tag and leaves no stale value looking valid.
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
  // The cases run in order on the same globals. LENGTHUNITS starts at 2, refuses 6 and 0, takes 4
  // from 4.5, refuses 6.5 and ends at 5.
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
      {"LENGTHUNITS", real(4.5), 0},             // a real is truncated to 4
      {"LENGTHUNITS", real(6.5), kSettingErrorBadValue},
      {"LENGTHUNITS", shortValue(5), 0},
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
  // Both -3 and 0 were refused, with different errors, so the starting 8 is still there.
  EXPECT_EQ(g_curve_segments, 8);
  EXPECT_EQ(g_model_limits_check, 1);
}

// The tiled-mode setting goes through the mode switch when one is installed: a new value only.
TEST_F(SystemVariablesTest, TheTiledModeSettingSwitchesTheMode) {
  // Static, so the lambda can use it without a capture and still convert to a plain function
  // pointer. It outlives the test body, hence the clear.
  static std::vector<int> asked;
  asked.clear();
  g_tiled_mode_switch = [](int16_t value) {
    asked.push_back(value);
    g_tiled_mode = value;
    return 1;
  };
  g_tiled_mode = 1;
  // The mode is already 1, so the set succeeds without asking the switch.
  EXPECT_EQ(set_setting_value("TILEDMODE", shortValue(1), 0, 1), 0);
  EXPECT_EQ(set_setting_value("TILEDMODE", shortValue(0), 0, 1), 0);
  // The range check comes before the switch: 2 is refused and leaves no entry in the list.
  EXPECT_EQ(set_setting_value("TILEDMODE", shortValue(2), 0, 1), kSettingErrorBadValue);
  EXPECT_EQ(set_setting_value("TILEDMODE", shortValue(1), 0, 1), 0);
  // Of four sets, only the changes from 1 to 0 and from 0 to 1 got through to the switch.
  EXPECT_EQ(asked, (std::vector<int>{0, 1}));
  EXPECT_EQ(g_tiled_mode, 1);
  g_tiled_mode_switch = nullptr;
}

TEST_F(SystemVariablesTest, TransparentCommandsHiddenVariablesAndLocks) {
  g_tiled_mode = 1;
  // The same value is accepted further down with flag 0 and level 1, so these two refusals come
  // from the way the call is made, not from the variable or the value.
  EXPECT_EQ(set_setting_value("TILEDMODE", shortValue(0), 0, 2), kSettingErrorReadOnly) << "inside a transparent command";
  EXPECT_EQ(set_setting_value("TILEDMODE", shortValue(0), 1, 1), kSettingErrorReadOnly) << "an application at level 1";
  EXPECT_EQ(g_tiled_mode, 1);
  EXPECT_EQ(set_setting_value("TILEDMODE", shortValue(0), 0, 1), 0);
  EXPECT_EQ(g_tiled_mode, 0);
  g_plotting = 0;
  // The result is the one an unknown name gets, not the read-only error.
  EXPECT_EQ(set_setting_value("PLOTTING", shortValue(1), 0, 1), -1) << "hidden from the command";
  EXPECT_EQ(set_setting_value("PLOTTING", shortValue(1), 1, 0), 0) << "an application sets it";
  EXPECT_EQ(g_plotting, 1);
  g_plotting = 0;
  // Locked by a lower-case name and unlocked by an upper-case one: both reach the same variable.
  lock_setting("textheight");
  EXPECT_EQ(set_setting_value("TEXTHEIGHT", real(3.0), 0, 1), kSettingErrorReadOnly);
  unlock_setting("TEXTHEIGHT");
  EXPECT_EQ(set_setting_value("TEXTHEIGHT", real(3.0), 0, 1), 0);
  EXPECT_DOUBLE_EQ(g_text_height, 3.0);
  lock_setting("TEXTHEIGHT");
  reset_system_variables_state();
  EXPECT_EQ(set_setting_value("TEXTHEIGHT", real(4.0), 0, 1), 0) << "the reset lifts the lock";
  // CREATED was never locked by a call here; its read-only state is part of the table and must
  // survive the reset.
  EXPECT_EQ(set_setting_value("CREATED", real(4.0), 0, 1), kSettingErrorReadOnly) << "but keeps the built ones";
}

TEST_F(SystemVariablesTest, ValuesOfAnotherTagAreConvertedOrRefusedByTheVariablesKind) {
  g_length_precision = 4;
  g_curve_segments = 8;
  g_polyline_width = 0.0;
  g_global_linetype_scale = 1.0;
  SettingValue long_value = shortValue(3);
  long_value.kind = kSettingLong;
  // The limits are those of a signed 16-bit word: 40000.0 is above 32767, and -32769.5 truncates
  // to -32769, one below the lowest value. Minus zero compares equal to zero, so it meets the same
  // refusal.
  const struct {
    const char* what;
    const char* name;
    SettingValue value;
    int from_application;
    int result;
  } cases[] = {
      {"a real is truncated into a short", "LENGTHPRECISION", real(2.9), 1, 0},
      {"a real past the 16-bit range", "LENGTHPRECISION", real(40000.0), 1, kSettingErrorBadValue},
      {"a real below the 16-bit range", "LENGTHPRECISION", real(-32769.5), 1, kSettingErrorBadValue},
      {"an application's long for a short", "LENGTHPRECISION", long_value, 1, kSettingErrorBadValue},
      {"a negative real for a not-negative short", "CURVESEGMENTS", real(-3.5), 1, kSettingErrorBadValue},
      {"zero for a not-zero real", "LINETYPESCALE", real(0.0), 1, kSettingErrorZero},
      {"minus zero for a not-zero real", "LINETYPESCALE", real(-0.0), 1, kSettingErrorZero},
      {"a negative real for a not-negative real", "POLYLINEWIDTH", real(-3.5), 1, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(set_setting_value(c.name, c.value, c.from_application, 0), c.result) << c.what;
  // The 2 comes from truncating 2.9; the three refused values after it left it alone.
  EXPECT_EQ(g_length_precision, 2);
  // A negative is refused for this short, while POLYLINEWIDTH, a real, takes the same -3.5 and
  // drops the sign.
  EXPECT_EQ(g_curve_segments, 8);
  EXPECT_DOUBLE_EQ(g_global_linetype_scale, 1.0);
  EXPECT_DOUBLE_EQ(g_polyline_width, 3.5) << "stored as its absolute value";
  // The variables command's own long answers still reach a short.
  EXPECT_EQ(set_setting_value("LENGTHPRECISION", long_value, 0, 1), 0);
  EXPECT_EQ(g_length_precision, 3);
}

TEST_F(SystemVariablesTest, ATwoDimensionalPointForAThreeDimensionalVariableStandsAtTheElevation) {
  ASSERT_NE(g_current_coordsys, nullptr);
  // The elevation belongs to a shared coordinate system, so it is put back straight after the set,
  // ahead of the checks.
  const double kept = g_current_coordsys->elevation;
  g_current_coordsys->elevation = 2.5;
  SettingValue p;
  p.kind = kSettingPoint2;
  p.point[0] = 1.0;
  p.point[1] = -4.0;
  // A two-dimensional point has no third coordinate; 99.0 is a marker that must not turn up in z.
  p.point[2] = 99.0;
  EXPECT_EQ(set_setting_value("INSERTBASE", p, 1, 0), 0);
  g_current_coordsys->elevation = kept;
  EXPECT_DOUBLE_EQ(g_model_space.base_point.x, 1.0);
  EXPECT_DOUBLE_EQ(g_model_space.base_point.y, -4.0);
  EXPECT_DOUBLE_EQ(g_model_space.base_point.z, 2.5);
}

TEST_F(SystemVariablesTest, TextsMeetTheirLimitsOrAreRefusedWithoutAnErrorNumber) {
  const int index = find_setting_name("UNITSNAME");
  ASSERT_GE(index, 0);
  SettingValue t;
  t.kind = kSettingText;
  t.text = "square feet";
  EXPECT_EQ(set_setting_at(index, t, 0, 1), 0) << "blanks are allowed";
  SettingValue read;
  ASSERT_EQ(read_setting_at(index, &read), 1);
  EXPECT_EQ(read.text, "square feet");
  t.text = ".";
  EXPECT_EQ(set_setting_at(index, t, 0, 1), 0);
  EXPECT_STREQ(g_display_unit_name, "") << "the dot empties the text";
  // The same variable under a tighter limit: eight characters, no blanks, no dot.
  SettingDescriptor& d = g_setting_descriptors[index];
  // The descriptor table is global, so the old limits pointer is kept and restored before the
  // results are compared.
  const void* limits = d.limits;
  // Static because the descriptor holds only a pointer to it.
  static constexpr TextLimits kEight{0, 8};
  d.limits = &kEight;
  // Nine characters are one too many and eight just fit. The dot, which emptied the text under the
  // old limits, is stored here as an ordinary character.
  const struct {
    std::string text;
    int result;
  } cases[] = {{"abcdefghi", -1}, {"ab cd", -1}, {"abcdefgh", 0}, {".", 0}};
  // The value after each set is collected, starting from the empty text left by the dot above, so
  // the two refused texts show up as two empty entries.
  std::vector<std::string> stored;
  for (const auto& c : cases) {
    t.text = c.text;
    EXPECT_EQ(set_setting_at(index, t, 0, 1), c.result) << c.text;
    stored.push_back(g_display_unit_name);
  }
  d.limits = limits;
  EXPECT_EQ(stored, (std::vector<std::string>{"", "", "abcdefgh", "."})) << "a refused text leaves the value";
}

std::vector<std::string> g_change_log;
int g_nested_result = 0;
// Tries to set another variable while the outer set is still running. The result goes into a
// global because the hook has no other way to hand it to the test.
void log_begin(const char* name) {
  g_change_log.push_back(std::string("begin ") + name);
  SettingValue seven;
  seven.kind = kSettingReal;
  seven.real = 7.0;
  g_nested_result = set_setting_value("FILLETRADIUS", seven, 1, 0);
}
void log_end(const char* name, int success) {
  g_change_log.push_back(std::string("end ") + name + (success ? " 1" : " 0"));
}

TEST_F(SystemVariablesTest, ChangeServicesRunAroundASetAndASetInsideASetIsRefused) {
  g_fillet_radius = 0.5;
  g_change_log.clear();
  set_setting_change_hooks(log_begin, log_end);
  EXPECT_EQ(set_setting_value("POLYLINEWIDTH", real(1.5), 1, 0), 0);
  EXPECT_EQ(g_nested_result, kSettingErrorBusy);
  EXPECT_DOUBLE_EQ(g_fillet_radius, 0.5) << "the nested set changed nothing";
  // The zero check comes after the begin service, so this refusal is logged as a begin and an end
  // with 0, whereas the read-only one below logs nothing.
  EXPECT_EQ(set_setting_value("LINETYPESCALE", real(0.0), 1, 0), kSettingErrorZero);
  EXPECT_EQ(set_setting_value("CREATED", real(1.0), 1, 0), kSettingErrorReadOnly) << "refused before the services";
  EXPECT_EQ(g_change_log, (std::vector<std::string>{"begin POLYLINEWIDTH", "end POLYLINEWIDTH 1",
                                                    "begin LINETYPESCALE", "end LINETYPESCALE 0"}));
  // After the set, another set goes through.
  set_setting_change_hooks(nullptr, nullptr);
  // The busy state must be lifted after failed sets too, or this would be refused. The hooks are
  // removed first so that no nested set is tried.
  EXPECT_EQ(set_setting_value("FILLETRADIUS", real(2.0), 1, 0), 0);
  EXPECT_DOUBLE_EQ(g_fillet_radius, 2.0);
}

}  // namespace
}  // namespace tracery
