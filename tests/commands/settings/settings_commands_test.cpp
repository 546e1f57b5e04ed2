// The settings commands on scripted answers, in process, run as the command loop runs them
// (undo records around each command), with the journal recording: their prompts and defaults,
// refusals, the values they store, and U putting each changed value back.
#include "commands/settings/settings_commands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <string>
#include <vector>

#include "core/command_table.h"
#include "core/line_reader.h"
#include "core/undo_command.h"
#include "display/entity_display_state.h"
#include "display/entity_drawing.h"
#include "display/graphics_cursor.h"
#include "display/viewport_chains.h"
#include "foundation/coordinate_system.h"
#include "foundation/frames.h"
#include "drawing/header_globals.h"
#include "foundation/input_services.h"
#include "foundation/math_library.h"
#include "foundation/text_utils.h"
#include "foundation/viewport_record.h"
#include "model/objects/current_database.h"
#include "model/undo/undo_journal.h"
#include "selection/object_snap.h"
#include "selection/point_input_records.h"
#include "support/database_fixture.h"

namespace tracery {
namespace {

// Runs each settings command on a queue of typed answers, then checks the prompts, the globals or
// viewport fields written, and what U restores. The three variables here link the tests to the
// hooks: queued_answer takes from the queue, the output sink appends to the text and the sleep
// hook counts its calls. SetUp installs the hooks before any command runs. Every run is wrapped in
// its own undo records, so one undo() takes back one command. Printed text builds up until a test
// clears it, which matters most before checking that something was not said.
std::deque<std::string> g_answers;
std::string g_out;
int g_sleeps = 0;

// Returns -1 once the queue is empty, which the commands take as a cancel. Tests use this on
// purpose by giving fewer answers than there are questions.
int queued_answer(char* buffer, size_t size) {
  if (g_answers.empty()) return -1;
  // The size passed on is one less than the buffer, leaving room for the terminator. The copy
  // comes before the pop because c_str() points into the element being removed.
  copy_text_bounded(buffer, g_answers.front().c_str(), size - 1);
  g_answers.pop_front();
  return 0;
}

class SettingsTest : public testing::DatabaseTest {
 protected:
  // Undo is switched on for the database because undo() and the journal lengths compared below
  // depend on its records.
  SettingsTest() : DatabaseTest({.undo = true}) {}
  void SetUp() override {
    DatabaseTest::SetUp();
    loadMessages();
    ASSERT_EQ(load_command_names(), 0);
    g_current_database = db_;
    set_undo_mode(2);
    g_answers.clear();
    g_out.clear();
    g_sleeps = 0;
    set_answer_source(queued_answer);
    set_output_sink([](const char* text) { g_out += text; });
    // Counts the calls instead of waiting, so the delay tests finish at once and can still tell
    // how many seconds were asked for.
    set_delay_sleep([] { ++g_sleeps; });
    // The view is a member of the fixture but is linked into a global chain and made current, so
    // TearDown has to unlink it and clear the pointer before the object goes away.
    view_.view_number = 1;
    append_view(&view_);
    g_current_viewport = &view_;
    // The matrices are derived from the current coordinate system. A test that moves the origin
    // has to call this again, or points would still be converted with the old origin.
    update_coordinate_system_matrices();
    install_settings_commands();
  }
  void TearDown() override {
    set_output_sink(nullptr);
    unlink_view(&view_);
    g_current_viewport = nullptr;
    g_current_database = nullptr;
    DatabaseTest::TearDown();
  }
  // Runs the command with the answers; everything the answers did not use is an error.
  void run(int number, const std::vector<std::string>& answers) {
    g_answers.assign(answers.begin(), answers.end());
    // The name table holds the entity commands first and built-in numbers start at 1, so number 1
    // lands at index kEntityCommandCount, the first entry after them.
    begin_command_undo(command_name_text(g_command_names[number + kEntityCommandCount - 1]));
    dispatch_builtin_command(number, nullptr);
    end_command_undo();
    // Cleared so that input state left by one command, a cancelled one for instance, does not
    // carry over into the next run.
    g_input_pending = 0;
    // A leftover answer means the command asked fewer questions than the script expected, or ended
    // early.
    EXPECT_TRUE(g_answers.empty()) << "answers left over; output:\n" << g_out;
  }
  // U runs as a command of its own, between its own begin and end records. Calling this repeatedly
  // steps further back, one command each time.
  void undo() {
    begin_command_undo("U");
    undo_one_command(87, nullptr);
    end_command_undo();
  }
  bool said(const std::string& piece) const { return g_out.find(piece) != std::string::npos; }
  // Starts from default values; the rotation test relies on the snap base and angle being zero at
  // first.
  ViewportRecord view_{};
};

TEST_F(SettingsTest, OnOffAidsTakeTheirKeywordsKeepOnEnterAndUndoPutsBothCopiesBack) {
  // drawing_copy is null for a setting that has no second copy to compare, and the checks on it
  // are then skipped.
  struct Case {
    int number;
    int16_t* setting;
    int16_t* drawing_copy;
  } cases[] = {
      {kOrthoCommand, &g_orthogonal_mode, &g_filed_orthogonal_mode},
      {kFillCommand, &g_fill_mode, &g_filed_fill_mode},
      {kQuickTextCommand, &g_quick_text_mode, &g_filed_quick_text_mode},
      {kMarkerCommand, &g_pick_point_markers, nullptr},
      {kAutoRegenCommand, &g_automatic_regeneration, nullptr},
  };
  for (const Case& c : cases) {
    const char* name = command_name_text(g_command_names[c.number + kEntityCommandCount - 1]);
    SCOPED_TRACE(name);
    *c.setting = 0;
    // Both copies are set directly, outside the journal, so that each row starts at off and its
    // first prompt shows OFF.
    if (c.drawing_copy) *c.drawing_copy = 0;
    g_out.clear();
    run(c.number, {"ON"});
    EXPECT_TRUE(said(std::string(name) + ", ON or OFF <OFF>: ")) << g_out;
    EXPECT_EQ(*c.setting, 1);
    if (c.drawing_copy) {
      EXPECT_EQ(*c.drawing_copy, 1);
    }
    // Enter keeps; the default now says on.
    g_out.clear();
    run(c.number, {""});
    EXPECT_TRUE(said("<ON>: ")) << g_out;
    EXPECT_EQ(*c.setting, 1);
    // The digits: 0 off, 1 on.
    run(c.number, {"0"});
    EXPECT_EQ(*c.setting, 0);
    run(c.number, {"1"});
    EXPECT_EQ(*c.setting, 1);
    // A word that is no keyword is refused and asked again.
    g_out.clear();
    run(c.number, {"MAYBE", "OFF"});
    EXPECT_EQ(*c.setting, 0);
    // Each prompt shows its default in angle brackets, so counting '<' counts the prompts: one
    // before MAYBE and one before OFF.
    EXPECT_GE(std::count(g_out.begin(), g_out.end(), '<'), 2) << "asked twice: " << g_out;
    undo();
    EXPECT_EQ(*c.setting, 1) << "U puts back the value before OFF";
    if (c.drawing_copy) {
      EXPECT_EQ(*c.drawing_copy, 1);
    }
  }
}

TEST_F(SettingsTest, GridTakesASpacingAMultipleOfTheSnapAndItsKeywords) {
  // The two snap spacings differ so that a multiple must be taken axis by axis: 3X gives 3 * 0.5 =
  // 1.5 across and 3 * 0.25 = 0.75 up.
  view_.snap_spacing[0] = 0.5;
  view_.snap_spacing[1] = 0.25;
  // Each row starts from a grid spacing of 1, which is why ON and OFF expect 1 and change only the
  // flag. S stores zero, the value that makes the grid follow the snap. In the aspect row 4X
  // applies to the vertical snap: 4 * 0.25 = 1.
  const struct {
    std::vector<std::string> answers;
    double x, y;
    int16_t on;
  } cases[] = {
      {{"2"}, 2.0, 2.0, 1},
      {{"3X"}, 1.5, 0.75, 1},
      {{"S"}, 0.0, 0.0, 1},
      {{"A", "2", "4X"}, 2.0, 1.0, 1},
      {{"OFF"}, 1.0, 1.0, 0},
      {{"ON"}, 1.0, 1.0, 1},
      // A negative spacing is refused and asked again.
      {{"-1", "3"}, 3.0, 3.0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answers[0]);
    view_.grid_spacing[0] = view_.grid_spacing[1] = 1.0;
    // ON starts from a grid that is off and the other rows from one that is on, so both keywords
    // have something to change.
    view_.grid_on = c.answers[0] == "ON" ? 0 : 1;
    // Any value other than the -1.0 redraw mark would do here; it shows that the command itself
    // set the mark.
    view_.grid_values[2] = 0.0;
    run(kGridCommand, c.answers);
    EXPECT_DOUBLE_EQ(view_.grid_spacing[0], c.x);
    EXPECT_DOUBLE_EQ(view_.grid_spacing[1], c.y);
    EXPECT_EQ(view_.grid_on, c.on);
    if (c.on) {
      EXPECT_EQ(view_.grid_values[2], -1.0) << "the grid is marked for drawing again";
    }
  }
}

TEST_F(SettingsTest, GridDefaultsShowTheSpacingOrTheAspectAndUndoRestoresSpacingAndOnFlag) {
  view_.grid_spacing[0] = view_.grid_spacing[1] = 1.0;
  view_.grid_on = 0;
  run(kGridCommand, {"2"});
  g_out.clear();
  run(kGridCommand, {""});
  EXPECT_TRUE(said("or ON, OFF, Snap or Aspect <2.0000>: ")) << g_out;
  // A command that stored nothing still uses up one U, so a second is needed to take back the
  // spacing of 2.
  undo();  // the Enter changed nothing
  undo();
  EXPECT_DOUBLE_EQ(view_.grid_spacing[0], 1.0);
  EXPECT_DOUBLE_EQ(view_.grid_spacing[1], 1.0);
  EXPECT_EQ(view_.grid_on, 0);
  // Different spacings: the default is the aspect, and Enter goes to its questions.
  view_.grid_spacing[1] = 3.0;
  g_out.clear();
  // The first Enter accepts Aspect, the second keeps the horizontal spacing of 1 and 5 answers the
  // vertical question.
  run(kGridCommand, {"", "", "5"});
  EXPECT_TRUE(said("<Aspect>: ")) << g_out;
  EXPECT_TRUE(said("Horizontal grid spacing (a number followed by X is a multiple of the snap) <1.0000>: ")) << g_out;
  EXPECT_DOUBLE_EQ(view_.grid_spacing[0], 1.0);
  EXPECT_DOUBLE_EQ(view_.grid_spacing[1], 5.0);
  // A cancel in the aspect questions changes nothing.
  run(kGridCommand, {"A", "7"});
  // The queue ran dry at the vertical question. The 7 had already been accepted by then, so this
  // checks that nothing is stored until both answers are in.
  EXPECT_DOUBLE_EQ(view_.grid_spacing[0], 1.0);
  EXPECT_DOUBLE_EQ(view_.grid_spacing[1], 5.0);
}

TEST_F(SettingsTest, SnapSpacingSwitchesSnapOnAndTheSameSpacingRecordsOnlyTheOnFlag) {
  view_.snap_spacing[0] = view_.snap_spacing[1] = 1.0;
  view_.snap_on = 0;
  run(kSnapCommand, {"0.5"});
  EXPECT_DOUBLE_EQ(view_.snap_spacing[0], 0.5);
  EXPECT_DOUBLE_EQ(view_.snap_spacing[1], 0.5);
  EXPECT_EQ(view_.snap_on, 1);
  view_.snap_on = 0;
  // The end position of the journal serves as a measure: the difference across a run is the amount
  // that run recorded.
  const int64_t before = undo_journal_end();
  run(kSnapCommand, {"0.5"});
  EXPECT_EQ(view_.snap_on, 1);
  // The command's records: begin, one before-image of the on flag (with its header), end.
  const int64_t grew = undo_journal_end() - before;
  // Snap is put back to off so that the on flag is recorded in this run too. The two runs then
  // differ only in the spacing, and so does the growth being compared.
  view_.snap_on = 0;
  const int64_t before2 = undo_journal_end();
  run(kSnapCommand, {"0.25"});
  EXPECT_GT(undo_journal_end() - before2, grew) << "a new spacing adds the spacings' before-images";
  undo();
  // U takes back the 0.25 run alone: the spacing returns to 0.5 and the flag to the 0 set by hand
  // just before that run.
  EXPECT_DOUBLE_EQ(view_.snap_spacing[0], 0.5);
  EXPECT_EQ(view_.snap_on, 0);
  // Zero and negative spacings are refused.
  g_out.clear();
  // 0 and -2 each use up an answer and cause the question to be repeated; 2 is then stored, all
  // within one command.
  run(kSnapCommand, {"0", "-2", "2"});
  EXPECT_DOUBLE_EQ(view_.snap_spacing[0], 2.0);
  EXPECT_TRUE(said("The value must be positive.")) << g_out;
  // OFF; Enter then takes the spacing shown and switches snap on again.
  run(kSnapCommand, {"OFF"});
  EXPECT_EQ(view_.snap_on, 0);
  EXPECT_DOUBLE_EQ(view_.snap_spacing[0], 2.0);
  g_out.clear();
  run(kSnapCommand, {""});
  EXPECT_TRUE(said("or ON, OFF, Rotate, Style or Aspect <2.0000>: ")) << g_out;
  EXPECT_EQ(view_.snap_on, 1);
  EXPECT_DOUBLE_EQ(view_.snap_spacing[0], 2.0);
}

TEST_F(SettingsTest, SnapOnWithAZeroSpacingAsksForTheSpacingFirst) {
  view_.snap_spacing[0] = 0.0;
  view_.snap_spacing[1] = 0.0;
  view_.snap_on = 0;
  g_out.clear();
  run(kSnapCommand, {"ON", "0.75"});
  EXPECT_TRUE(said("Snap spacing <0.0000>: ")) << g_out;
  EXPECT_DOUBLE_EQ(view_.snap_spacing[0], 0.75);
  EXPECT_EQ(view_.snap_on, 1);
  // The spacing and the flag were changed by the same command, so a single U must restore both.
  undo();
  EXPECT_DOUBLE_EQ(view_.snap_spacing[0], 0.0);
  EXPECT_EQ(view_.snap_on, 0);
  // With a spacing, ON asks nothing.
  view_.snap_spacing[0] = view_.snap_spacing[1] = 1.0;
  run(kSnapCommand, {"ON"});
  EXPECT_EQ(view_.snap_on, 1);
}

TEST_F(SettingsTest, SnapSpacingRedisplaysAGridThatFollowsIt) {
  view_.snap_spacing[0] = view_.snap_spacing[1] = 1.0;
  view_.grid_on = 1;
  // A grid spacing of zero means that the grid follows the snap, so a new snap spacing changes
  // what is displayed even though no grid field is edited.
  view_.grid_spacing[0] = view_.grid_spacing[1] = 0.0;
  view_.grid_values[2] = 5.0;
  run(kSnapCommand, {"2"});
  EXPECT_EQ(view_.grid_values[2], -1.0);
  // A grid of its own spacing is left alone.
  view_.grid_spacing[0] = view_.grid_spacing[1] = 1.0;
  view_.grid_values[2] = 5.0;
  run(kSnapCommand, {"3"});
  EXPECT_EQ(view_.grid_values[2], 5.0);
}

TEST_F(SettingsTest, SnapStyleConvertsTheGridOnlyWhenTheStyleChanges) {
  view_.snap_spacing[0] = view_.snap_spacing[1] = 1.0;
  view_.grid_spacing[0] = view_.grid_spacing[1] = 2.0;
  // The answers choose Style, then Isometric, then a vertical spacing of 4. The stored values are
  // derived from it: vertical is 4 times the height factor, and horizontal is that result times
  // the width factor.
  run(kSnapCommand, {"S", "I", "4"});
  EXPECT_EQ(view_.snap_style, 1);
  EXPECT_DOUBLE_EQ(view_.snap_spacing[1], 4.0 * kIsometricHeightFactor);
  EXPECT_DOUBLE_EQ(view_.snap_spacing[0], 4.0 * kIsometricHeightFactor * kIsometricWidthFactor);
  EXPECT_DOUBLE_EQ(view_.grid_spacing[1], 2.0 * kIsometricHeightFactor);
  EXPECT_DOUBLE_EQ(view_.grid_spacing[0], 2.0 * kIsometricHeightFactor * kIsometricWidthFactor);
  // The same style again: the spacing is asked (its default the spacing given), the grid stays.
  g_out.clear();
  run(kSnapCommand, {"S", "", "6"});
  EXPECT_TRUE(said("Snap style, Standard or Isometric <Isometric>: ")) << g_out;
  EXPECT_TRUE(said("Vertical snap spacing <4.0000>: ")) << g_out;
  // 6 is stored as 3, so the height factor is one half. That is also why the prompt above offers
  // 4.0000 while the stored vertical spacing is 2: the default is converted back to the number
  // that was typed.
  EXPECT_DOUBLE_EQ(view_.snap_spacing[1], 3.0);
  EXPECT_DOUBLE_EQ(view_.grid_spacing[1], 2.0 * kIsometricHeightFactor);
  // Back to standard converts the grid back.
  run(kSnapCommand, {"S", "S", "1"});
  EXPECT_EQ(view_.snap_style, 0);
  EXPECT_DOUBLE_EQ(view_.snap_spacing[0], 1.0);
  EXPECT_DOUBLE_EQ(view_.snap_spacing[1], 1.0);
  EXPECT_DOUBLE_EQ(view_.grid_spacing[0], 2.0);
  EXPECT_DOUBLE_EQ(view_.grid_spacing[1], 2.0);
  // Style, snap and grid changed in one command, so one U must bring back the isometric style
  // together with the converted grid.
  undo();
  EXPECT_EQ(view_.snap_style, 1);
  EXPECT_DOUBLE_EQ(view_.grid_spacing[1], 2.0 * kIsometricHeightFactor);
}

TEST_F(SettingsTest, SnapRotateTakesBaseAndAngleAndKeepsTheAngleBelowAQuarterTurn) {
  view_.snap_spacing[0] = view_.snap_spacing[1] = 1.0;
  // The angle is typed in degrees and stored in radians: 30 becomes pi/6. Rotate also switches
  // snap on.
  run(kSnapCommand, {"R", "2,3", "30"});
  EXPECT_DOUBLE_EQ(view_.snap_base[0], 2.0);
  EXPECT_DOUBLE_EQ(view_.snap_base[1], 3.0);
  EXPECT_NEAR(view_.snap_angle, kPi / 6, 1e-12);
  EXPECT_EQ(view_.snap_on, 1);
  g_out.clear();
  // The empty answer keeps the base point. 120 - 90 = 30, so the stored angle does not change, but
  // the user is told that it was reduced.
  run(kSnapCommand, {"R", "", "120"});
  EXPECT_NEAR(view_.snap_angle, kPi / 6, 1e-12) << "120 degrees is one quarter turn more than 30";
  EXPECT_TRUE(said("The snap rotation is taken as 30")) << g_out;
  g_out.clear();
  // 210 - 180 = 30 gives the same stored angle, this time without a message, which is why the
  // output is cleared first.
  run(kSnapCommand, {"R", "", "210"});
  EXPECT_NEAR(view_.snap_angle, kPi / 6, 1e-12);
  EXPECT_FALSE(said("The snap rotation is taken as")) << "two quarter turns are not noted: " << g_out;
  // One U for each of the three Rotate commands, back to the base and angle the view started with.
  undo();
  undo();
  undo();
  EXPECT_DOUBLE_EQ(view_.snap_base[0], 0.0);
  EXPECT_EQ(view_.snap_angle, 0.0);
}

TEST_F(SettingsTest, ObjectSnapModesRefuseUnknownNamesAndEnterClears) {
  g_running_snap_mode = 0;
  g_out.clear();
  // Names separated by commas are combined into one mask, one bit for each mode.
  run(kObjectSnapCommand, {"end,mid"});
  EXPECT_EQ(g_running_snap_mode, kOsnapEnd | kOsnapMid);
  run(kObjectSnapCommand, {"bogus", "int"});
  // The new answer replaces the running modes and does not add to them: end and mid are gone.
  EXPECT_EQ(g_running_snap_mode, kOsnapIntersection);
  EXPECT_TRUE(said("Those are not object snap mode names.")) << g_out;
  undo();
  EXPECT_EQ(g_running_snap_mode, kOsnapEnd | kOsnapMid);
  run(kObjectSnapCommand, {""});
  EXPECT_EQ(g_running_snap_mode, 0);
  // Set directly so that NON has a mode to clear; the Enter before it had already left the mask at
  // zero.
  g_running_snap_mode = kOsnapCentre;
  run(kObjectSnapCommand, {"NON"});
  EXPECT_EQ(g_running_snap_mode, 0);
}

// The stored numbers are 0 for OFF, 1 for ON and 2 for Auto.
TEST_F(SettingsTest, DragModeShowsTheCurrentValueAndStoresTheKeywordsNumber) {
  g_drag_mode = 2;
  g_out.clear();
  run(kDragModeCommand, {"OFF"});
  EXPECT_TRUE(said("Drag mode, OFF, ON or Auto <Auto>: ")) << g_out;
  EXPECT_EQ(g_drag_mode, 0);
  run(kDragModeCommand, {"ON"});
  EXPECT_EQ(g_drag_mode, 1);
  run(kDragModeCommand, {""});
  EXPECT_EQ(g_drag_mode, 1);
  // The first U takes back the Enter that changed nothing, the second the ON, leaving the 0 stored
  // by OFF.
  undo();
  undo();
  EXPECT_EQ(g_drag_mode, 0);
}

TEST_F(SettingsTest, ApertureRefusesSizesOutsideItsRangeAndSetsBothBoxes) {
  g_snap_aperture_size = g_aperture_size = 10;
  g_out.clear();
  // 60 lies above the range and 0 below it. Both are refused and asked again, so the 5 is the
  // third answer to the same question.
  run(kApertureCommand, {"60", "0", "5"});
  EXPECT_TRUE(said("(1 to 50) <10>: ")) << g_out;
  EXPECT_EQ(g_snap_aperture_size, 5);
  EXPECT_EQ(g_aperture_size, 5);
  run(kApertureCommand, {""});
  EXPECT_EQ(g_snap_aperture_size, 5);
  undo();
  undo();
  EXPECT_EQ(g_snap_aperture_size, 10);
  EXPECT_EQ(g_aperture_size, 10);
}

TEST_F(SettingsTest, ElevationAndThicknessAreAskedInTurnAndUndoneTogether) {
  g_current_coordsys->elevation = 0.0;
  g_current_thickness = 0.0;
  g_out.clear();
  run(kElevationCommand, {"2", "3"});
  EXPECT_TRUE(said("New current elevation <0.0000>: ")) << g_out;
  EXPECT_TRUE(said("New current thickness <0.0000>: ")) << g_out;
  EXPECT_DOUBLE_EQ(g_current_coordsys->elevation, 2.0);
  EXPECT_DOUBLE_EQ(g_current_thickness, 3.0);
  // Enter keeps each.
  run(kElevationCommand, {"", ""});
  EXPECT_DOUBLE_EQ(g_current_coordsys->elevation, 2.0);
  EXPECT_DOUBLE_EQ(g_current_thickness, 3.0);
  // A cancel at the thickness leaves the new elevation unwritten.
  run(kElevationCommand, {"5"});
  // The queue ended at the thickness question. The typed 5 must not show up here, so the elevation
  // can be written only after both questions are answered.
  EXPECT_DOUBLE_EQ(g_current_coordsys->elevation, 2.0);
  // U takes back the commands one by one: the cancelled one, the one that kept, the change.
  undo();
  undo();
  EXPECT_DOUBLE_EQ(g_current_coordsys->elevation, 2.0);
  undo();
  EXPECT_DOUBLE_EQ(g_current_coordsys->elevation, 0.0);
  EXPECT_DOUBLE_EQ(g_current_thickness, 0.0);
}

TEST_F(SettingsTest, ElevationIsShownFromTheCoordinateSystemsOrigin) {
  g_current_coordsys->origin = {0.0, 0.0, 4.0};
  update_coordinate_system_matrices();
  // The stored elevation is absolute while the prompt is relative to the origin's height: 4 - 4 is
  // shown as 0, and a typed 1 is stored as 4 + 1 = 5.
  g_current_coordsys->elevation = 4.0;
  g_out.clear();
  run(kElevationCommand, {"1", ""});
  EXPECT_TRUE(said("New current elevation <0.0000>: ")) << g_out;
  EXPECT_DOUBLE_EQ(g_current_coordsys->elevation, 5.0);
}

TEST_F(SettingsTest, DelayWaitsWholeSecondsRoundedUp) {
  // Answers are in milliseconds and the hook is called once for each second begun: 2500 is 2.5
  // seconds and gives 3 calls, while an empty answer waits not at all.
  const struct {
    const char* answer;
    int sleeps;
  } cases[] = {{"0", 0}, {"1", 1}, {"1000", 1}, {"2500", 3}, {"", 0}};
  for (const auto& c : cases) {
    g_sleeps = 0;
    run(kDelayCommand, {c.answer});
    EXPECT_EQ(g_sleeps, c.sleeps) << c.answer;
  }
  g_sleeps = 0;
  run(kDelayCommand, {"-5", "1"});
  EXPECT_EQ(g_sleeps, 1) << "a negative delay is refused";
}

TEST_F(SettingsTest, PointAndDistanceInquiriesReportInTheCurrentCoordinateSystem) {
  g_out.clear();
  run(kPointInquiryCommand, {"1,2,3"});
  EXPECT_TRUE(said("Point: ")) << g_out;
  EXPECT_TRUE(said("X = 1.0000   Y = 2.0000   Z = 3.0000\n")) << g_out;
  g_out.clear();
  run(kDistanceCommand, {"0,0,0", "3,4,0"});
  EXPECT_TRUE(said("Distance = 5.0000")) << g_out;
  EXPECT_TRUE(said("Delta X = 3.0000,  Delta Y = 4.0000,  Delta Z = 0.0000")) << g_out;
  // The distance is also kept in a global, which the next inquiry overwrites with 2.
  EXPECT_DOUBLE_EQ(g_last_distance, 5.0);
  g_out.clear();
  run(kDistanceCommand, {"0,0,0", "0,0,2"});
  // The second point lies straight above the first, so the line stands at a right angle to the XY
  // plane.
  EXPECT_TRUE(said("angle from the XY plane = 90")) << g_out;
  EXPECT_DOUBLE_EQ(g_last_distance, 2.0);
  // With the coordinate system moved, the point is reported relative to it.
  g_current_coordsys->origin = {10.0, 0.0, 0.0};
  update_coordinate_system_matrices();
  g_out.clear();
  // The typed point is itself read relative to the moved origin, so the report repeats the typed
  // numbers although the point now lies at x = 11 in world coordinates.
  run(kPointInquiryCommand, {"1,2,0"});
  EXPECT_TRUE(said("X = 1.0000   Y = 2.0000")) << g_out;
}

TEST_F(SettingsTest, BasePointIsStoredInWorldCoordinatesAndUndone) {
  g_model_space.base_point = {0.0, 0.0, 0.0};
  g_current_coordsys->origin = {10.0, 0.0, 0.0};
  update_coordinate_system_matrices();
  g_out.clear();
  run(kBasePointCommand, {"1,2"});
  // The stored world point 0,0,0 is shown relative to the origin at x = 10, hence -10. In the
  // other direction a typed 1 is stored as 10 + 1 = 11.
  EXPECT_TRUE(said("Base point <-10.0000,0.0000,0.0000>: ")) << g_out;
  EXPECT_DOUBLE_EQ(g_model_space.base_point.x, 11.0);
  EXPECT_DOUBLE_EQ(g_model_space.base_point.y, 2.0);
  // Has to come before the next run, which prints this note into the same uncleared text.
  EXPECT_FALSE(said("does not lie in the XY plane"));
  run(kBasePointCommand, {"1,2,5"});
  EXPECT_TRUE(said("Note: the base point does not lie in the XY plane")) << g_out;
  EXPECT_DOUBLE_EQ(g_model_space.base_point.z, 5.0);
  undo();
  undo();
  EXPECT_DOUBLE_EQ(g_model_space.base_point.x, 0.0);
}

}  // namespace
}  // namespace tracery
