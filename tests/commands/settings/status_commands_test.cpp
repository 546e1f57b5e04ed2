// STATUS and STATUSFILE, UNITS and ISOPLANE on scripted answers: the report's lines, the status
// file written into place (and an old one kept when it cannot be), the length and angle unit
// questions with their refusals, the object-snap mode names and the isometric plane cycle.
#include "commands/settings/status_commands.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

#include "core/command_table.h"
#include "core/startup.h"
#include "display/viewport_chains.h"
#include "foundation/frames.h"
#include "drawing/header_globals.h"
#include "foundation/units.h"
#include "foundation/viewport_record.h"
#include "support/drawing_fixture.h"

namespace tracery {
namespace {

// Runs STATUS, STATUSFILE, UNITS and ISOPLANE through the command dispatcher and checks the
// printed text, the file on disk and the global settings they leave. SetUp registers the commands
// and makes view_ the current view; run() then queues one scripted answer per question, dispatches
// a command number and requires the queue to be used up. Settings carry over between runs within a
// test, so several cases depend on the ones before them.
class StatusCommandsTest : public testing::DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    ASSERT_EQ(load_command_names(), 0);
    install_status_commands();
    view_.view_number = 1;
    append_view(&view_);
    g_current_viewport = &view_;
    update_coordinate_system_matrices();
    g_display_phase = 3;  // file names are asked on the command line
  }
  // view_ is a member of the fixture, so it must leave the view chain and stop being the current
  // viewport before it is destroyed. The display phase is a global and would otherwise reach the
  // next test.
  void TearDown() override {
    g_display_phase = 0;
    unlink_view(&view_);
    g_current_viewport = nullptr;
    DrawingTest::TearDown();
  }
  // The list has to match the command's questions, counting refused answers. A surplus answer
  // fails the test here and is then dropped so that it cannot feed a later run; a list that is too
  // short acts as a cancel.
  void run(int number, std::initializer_list<const char*> list) {
    answers(list);
    // Clearing the text first means said() sees the output of the latest run only.
    testing::printed_text().clear();
    dispatch_builtin_command(number, nullptr);
    g_input_pending = 0;
    EXPECT_TRUE(testing::queued_answers().empty()) << "answers left over; output:\n" << out();
    testing::queued_answers().clear();
  }
  static const std::string& out() { return testing::printed_text(); }
  static bool said(const std::string& piece) { return out().find(piece) != std::string::npos; }
  // A file that cannot be opened reads as an empty string, so the checks on its contents fail
  // instead of the helper.
  static std::string read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  ViewportRecord view_{};
};

TEST_F(StatusCommandsTest, ArchitecturalUnitsTakeAPowerOfTwoDenominator) {
  g_length_unit_mode = 2;
  g_length_precision = 2;
  // System 4, denominator 3 refused, 16 taken; the angle questions keep their values.
  run(kUnitsCommandNumber, {"4", "3", "16", "", "", "", ""});
  EXPECT_TRUE(said("The smallest fraction must be 1, 2, 4")) << out();
  EXPECT_EQ(g_length_unit_mode, 4);
  // The precision is stored as the exponent of the denominator: 16 is 2 to the 4th, so 4.
  EXPECT_EQ(g_length_precision, 4);
  const struct {
    const char* denominator;
    int16_t precision;
  } cases[] = {{"1", 0}, {"2", 1}, {"64", 6}, {"256", 8}};
  for (const auto& c : cases) {
    // The first Enter keeps system 4, the denominator follows, and the last four Enters pass the
    // angle questions.
    run(kUnitsCommandNumber, {"", c.denominator, "", "", "", ""});
    EXPECT_EQ(g_length_precision, c.precision) << c.denominator;
  }
  // Decimal units ask for places; a new system starts at 4 places when Enter keeps them.
  run(kUnitsCommandNumber, {"2", "", "", "", "", ""});
  EXPECT_EQ(g_length_unit_mode, 2);
  // The loop above left the precision at 8, so 4 here can only come from the change of system.
  EXPECT_EQ(g_length_precision, 4);
  run(kUnitsCommandNumber, {"", "9", "3", "", "", "", ""});
  EXPECT_EQ(g_length_precision, 3) << "9 places are refused";
}

TEST_F(StatusCommandsTest, AngleUnitsSystemPrecisionBaseAndDirection) {
  g_angle_unit_mode = 0;
  g_angle_precision = 0;
  g_angle_clockwise = 0;
  // In order: length system and precision kept, angle system 4, its precision kept, base angle
  // 1.5, clockwise yes.
  run(kUnitsCommandNumber, {"", "", "4", "", "1.5", "Y"});
  EXPECT_EQ(g_angle_unit_mode, 3) << "radians are system 4, stored as 3";
  // The precision was 0 before the run; choosing a new angle system starts it at 4, and Enter
  // accepts that.
  EXPECT_EQ(g_angle_precision, 4);
  EXPECT_EQ(g_angle_clockwise, 1);
  EXPECT_NEAR(g_base_angle, 1.5, 1e-9) << "typed in the new units (radians)";
  // A cancel at the first question ends the command and changes nothing.
  g_length_unit_mode = 2;
  run(kUnitsCommandNumber, {});
  EXPECT_EQ(g_length_unit_mode, 2);
}

TEST_F(StatusCommandsTest, SnapModeNamesAreListedAndWrappedUnderTheLabel) {
  EXPECT_EQ(snap_modes_text(0, "Modes: "), "Modes: none");
  EXPECT_EQ(snap_modes_text(0x1 | 0x4, "Modes: "), "Modes: Endpoint, Centre");
  const std::string label = "Object snap modes:    ";
  // With all eleven low bits set the names are too long for one line, which forces the wrap.
  const std::string all = snap_modes_text(0x7ff, label.c_str());
  std::istringstream lines(all);
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    EXPECT_LT(line.size(), 78u) << line;
    // The first line carries the label itself; each later one must start with as many blanks as
    // the label has characters, here 22.
    if (count > 0) {
      EXPECT_EQ(line.compare(0, label.size(), std::string(label.size(), ' ')), 0) << line;
    }
    ++count;
  }
  EXPECT_GE(count, 2) << all;
  EXPECT_NE(all.find("Quick"), std::string::npos) << all;
}

TEST_F(StatusCommandsTest, TheReportShowsTheDrawingsSettings) {
  g_tiled_mode = 1;
  g_model_space.limits_max[0] = 12.0;
  g_model_space.limits_max[1] = 9.0;
  g_model_limits_check = 0;
  line({1, 1, 0}, {2, 2, 0});
  // This line ends at X 15, beyond the limit of 12, while Y 5 stays under 9: one axis past the
  // limits is enough for the Over mark.
  line({3, 4, 0}, {15, 5, 0});
  run(kStatusCommandNumber, {});
  EXPECT_TRUE(said("Model space uses:           X: 1.0000  Y: 1.0000 \n")) << out();
  EXPECT_TRUE(said("X: 15.0000  Y: 5.0000 **Over")) << "past the limits\n" << out();
  EXPECT_TRUE(said("2 entities in")) << out();
  EXPECT_TRUE(said("Model space limits:")) << out();
  EXPECT_TRUE(said("X: 12.0000  Y: 9.0000  (limits check off)")) << out();
  EXPECT_TRUE(said("Current layer:        0")) << out();
  EXPECT_TRUE(said("Current colour:       BYLAYER (7)")) << out();
  EXPECT_TRUE(said("Current linetype:     BYLAYER (CONTINUOUS)")) << out();
  EXPECT_TRUE(said("Object snap modes:    none")) << out();
  EXPECT_FALSE(said("Memory")) << "the memory lines are the file's\n" << out();
}

TEST_F(StatusCommandsTest, TheStatusFileIsWrittenIntoPlaceAndAFailureLeavesTheOldOne) {
  const std::string path = tempPath("status.txt");
  run(kStatusFileCommandNumber, {path.c_str()});
  const std::string body = read(path);
  // rfind with position 0 can match only at the start, so this asks that the file begins with
  // these words.
  EXPECT_EQ(body.rfind("Status of", 0), 0u) << body;
  EXPECT_NE(body.find("Current layer:"), std::string::npos) << body;
  EXPECT_NE(body.find("Free space on the drawing's device:"), std::string::npos) << body;
  EXPECT_NE(body.find("Memory (kB):          total"), std::string::npos) << body;
  // A directory cannot be replaced: it stays, and the failure is said.
  const std::string directory = tempPath("taken.txt");
  ASSERT_EQ(mkdir(directory.c_str(), 0700), 0);
  run(kStatusFileCommandNumber, {directory.c_str()});
  EXPECT_TRUE(said("could not be written")) << out();
  struct stat st{};
  ASSERT_EQ(stat(directory.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // No answer: nothing is written.
  run(kStatusFileCommandNumber, {""});
  EXPECT_FALSE(said("could not be written")) << out();
}

TEST_F(StatusCommandsTest, TheIsometricPlaneCyclesOnEnterAndTakesItsKeywords) {
  // The plane is carried from row to row: Enter steps 0, 1, 2 and back to 0, then R and T set 2
  // and 1 directly. Reordering the rows changes the expected values.
  view_.isometric_plane = 0;
  const struct {
    const char* answer;
    int16_t plane;
    const char* report;
  } cases[] = {
      {"", 1, "The isometric plane is Top."},
      {"", 2, "The isometric plane is Right."},
      {"", 0, "The isometric plane is Left."},
      {"R", 2, "The isometric plane is Right."},
      {"T", 1, "The isometric plane is Top."},
  };
  for (const auto& c : cases) {
    run(kIsometricPlaneCommandNumber, {c.answer});
    EXPECT_EQ(view_.isometric_plane, c.plane) << c.answer;
    EXPECT_TRUE(said(c.report)) << out();
  }
}

}  // namespace
}  // namespace tracery
