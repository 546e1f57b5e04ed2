#include <gtest/gtest.h>
#include <cstdio>

#include <string>
#include <vector>

#include "core/command_loop.h"
#include "core/input_events.h"
#include "core/line_reader.h"
#include "core/startup.h"
#include "core/text_screen.h"
#include "core/typed_input.h"
#include "display/device_output.h"
#include "display/raster_display_driver.h"
#include "foundation/base_services.h"
#include "foundation/input_services.h"
#include "support/recording_display_driver.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::FatalErrorThrown;
using testing::recorded_display_calls;
using testing::TraceryTest;
using Calls = std::vector<std::string>;

std::string g_out;
void keep_output(const char* text) { g_out += text; }

// The recording driver with an even kind, so that prompts are also echoed on its prompt line.
class TextScreenTest : public TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    loadMessages();
    g_out.clear();
    set_output_sink(keep_output);
    testing::install_recording_display_driver();
    testing::set_recording_driver_traits(2, 1);
    install_text_screen_services();
    ASSERT_EQ(start_display(nullptr), 0);
    testing::clear_recorded_display_calls();
  }
  void TearDown() override {
    stop_display();
    testing::reset_recording_driver_traits();
    testing::clear_recorded_display_calls();
    set_output_sink(nullptr);
    TraceryTest::TearDown();
  }
  static std::string command_line() { return testing::recorded_command_line(); }
};

TEST_F(TextScreenTest, AShorterPromptIsPaddedOverTheLongerOne) {
  EXPECT_EQ(show_prompt_line("Command: ", 0), 9);
  testing::clear_recorded_display_calls();
  EXPECT_EQ(show_prompt_line("Pt: ", 0), 4);
  EXPECT_EQ(command_line(), "Pt:      \n") << "padded to the nine characters shown before";
  EXPECT_EQ(recorded_display_calls().front(), "beginPromptLine");
  EXPECT_EQ(recorded_display_calls().back(), "endPromptLine");
  EXPECT_EQ(g_out, "Command: Pt: ");
  // Nothing at all while prompt echo is off.
  g_prompt_echo = 0;
  testing::clear_recorded_display_calls();
  EXPECT_EQ(show_prompt_line("hidden", 0), 0);
  EXPECT_TRUE(recorded_display_calls().empty());
}

TEST_F(TextScreenTest, NestedCommandsMarkTheirPrompts) {
  g_command_nesting = 3;
  show_prompt_line("Zoom: ", 0);
  EXPECT_EQ(command_line(), ">>Zoom: \n");
  EXPECT_EQ(g_out, ">>Zoom: ");
  g_command_nesting = 1;
  testing::clear_recorded_display_calls();
  show_prompt_line("Line: ", 0);
  EXPECT_EQ(command_line(), "Line:   \n");
}

// The printed prompt is bounded as every printed message is, its marker counted; one within
// the bound is printed whole.
TEST_F(TextScreenTest, APromptPrintsWithinTheMessageBound) {
  const std::string fits(kPrintMessageBytes - 3, 'f');
  const std::string longer(kPrintMessageBytes + 10, 'p');
  struct Case {
    const std::string* prompt;
    int nesting;
    std::string printed;
  } cases[] = {
      {&fits, 1, fits},
      {&fits, 2, ">>" + fits.substr(0, kPrintMessageBytes - 3)},
      {&longer, 1, longer.substr(0, kPrintMessageBytes - 1)},
      {&longer, 2, ">>" + longer.substr(0, kPrintMessageBytes - 3)},
  };
  for (const Case& c : cases) {
    g_command_nesting = c.nesting;
    g_out.clear();
    show_prompt_line(c.prompt->c_str(), 0);
    EXPECT_EQ(g_out, c.printed) << "nesting " << c.nesting << ", prompt of " << c.prompt->size();
  }
  g_command_nesting = 1;
}

TEST_F(TextScreenTest, SlotsKeepTheirTextsAndANewPromptClearsTheSecond) {
  show_prompt_line("first", 0);
  show_second_prompt_line("second");
  EXPECT_STREQ(prompt_slot_text(1), "second");
  testing::clear_recorded_display_calls();
  EXPECT_EQ(show_prompt_line(nullptr, 0), 6) << "again: slot 1's text while it is not empty";
  show_prompt_line("again", 0);
  EXPECT_STREQ(prompt_slot_text(1), "");
  // The foundation's prompt goes through the same line.
  g_out.clear();
  show_prompt("Typed: ");
  EXPECT_EQ(g_out, "Typed: ");
  EXPECT_STREQ(prompt_slot_text(0), "Typed: ");
}

TEST_F(TextScreenTest, EightBitBytesBecomeQuestionMarksWhenNotAllowed) {
  put_char(0xE9);
  g_allow_8bit_chars = 0;
  put_char(0xE9);
  put_char('a');
  EXPECT_EQ(recorded_display_calls(), (Calls{"commandLineChar 233", "commandLineChar 63", "commandLineChar 97"}));
}

TEST_F(TextScreenTest, StatusSlotsArePaddedAndChecked) {
  show_status_slot_text("long status", 1);
  show_status_slot_text("short", 1);
  show_status_slot_text("zero", 0);
  EXPECT_EQ(recorded_display_calls(), (Calls{"showInSlot 1 long status", "showInSlot 1 short      ", "showInSlot 0 zero"}));
  show_status_slot_text("x", 2);
  expectReports(ReportKind::Assertion, 1);
  show_status_slot_text(std::string(300, 's').c_str(), 0);
  expectReports(ReportKind::Assertion, 1);
  EXPECT_EQ(recorded_display_calls().back().size(), std::string("showInSlot 0 ").size() + 255);
}

TEST_F(TextScreenTest, TheTextScreenKeepsLinesAndCharactersWhole) {
  create_text_screen(3, 20);
  for (const char* p = "abcdefghijklm\tX"; *p; ++p) write_text_char(static_cast<unsigned char>(*p));
  EXPECT_STREQ(text_screen_line(0), "abcdefghijklm   X") << "the tab at column 13 moves to 16";
  write_text_char('\n');
  for (const char* p = "x\xC3\xA9\b" "y"; *p; ++p) write_text_char(static_cast<unsigned char>(*p));
  EXPECT_STREQ(text_screen_line(0), "xy") << "a backspace removes both bytes of the character";
  // A two-byte character that does not fit whole starts the next line.
  write_text_char('\n');
  for (int i = 0; i < 19; ++i) write_text_char('w');
  write_text_char(0xC3);
  write_text_char(0xA9);
  EXPECT_STREQ(text_screen_line(0), "\xC3\xA9");
  EXPECT_STREQ(text_screen_line(1), std::string(19, 'w').c_str());
  EXPECT_STREQ(text_screen_line(2), "xy");
  EXPECT_EQ(text_screen_line(3), nullptr) << "three lines are kept, the oldest went";
  // Control characters other than those four are ignored; carriage return goes to column 0.
  write_text_char(7);
  write_text_char('\r');
  write_text_char('Z');
  EXPECT_STREQ(text_screen_line(0), "Z\xA9");
  g_out.clear();
  replay_text_screen();
  EXPECT_EQ(g_out, "xy\r\n" + std::string(19, 'w') + "\r\nZ\xA9");
}

TEST_F(TextScreenTest, ATextScreenOf256LinesOrColumnsIsFatal) {
  EXPECT_THROW(create_text_screen(256, 10), FatalErrorThrown);
  EXPECT_THROW(create_text_screen(10, 256), FatalErrorThrown);
  expectReports(ReportKind::Fatal, 2);
  create_text_screen(255, -255);
  EXPECT_EQ(g_text_screen.seven_bit, 1);
  EXPECT_EQ(g_text_screen.width, 255);
}

// The last point's readout in the status field: the x part padded to the width it had before,
// values beyond the fixed-point writer's range as the formatter writes them, nothing new for the
// same point.
TEST_F(TextScreenTest, TheLastPointReadoutPadsItsXPartToTheWidthShownBefore) {
  g_display_phase = 3;
  g_coordinate_display = 0;
  struct Case {
    Point3 point;
    const char* shown;  // null: nothing written
  };
  const Case cases[] = {
      {{1.5, 2.25, 0}, "1.5000, 2.2500"},
      {{-12345.5, 0.125, 0}, "-12345.5000, 0.1250"},
      {{1, 1, 0}, "1.0000,      1.0000"},
      {{1, 1, 0}, nullptr},
      {{1e30, -2, 0}, "1000000000000000019884624838656.0000, -2.0000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown ? c.shown : "unchanged");
    testing::clear_recorded_display_calls();
    g_last_point = c.point;
    show_last_point_readout();
    Calls written;
    for (const std::string& call : recorded_display_calls())
      if (call.rfind("writeStatusField ", 0) == 0) written.push_back(call.substr(17));
    EXPECT_EQ(written, c.shown ? Calls{c.shown} : Calls{});
  }
}

// The raster driver reads its status line only to draw it: the last point's readout waits for
// the draw, and what the draw shows is what writing every readout at once would have left (the
// x part padded to the width of the readout before, even one never shown). A write to another
// field first puts the held readout in its own.
TEST_F(TextScreenTest, AReadoutHeldForTheDrawShowsWhatEveryWriteWouldHaveLeft) {
  using Points = std::vector<Point3>;
  const Points sequences[] = {
      {{7, 8, 0}},
      {{1.5, 2.25, 0}, {-12345.5, 0.125, 0}, {1, 1, 0}},
      {{100.5, 1, 0}, {1, 1, 0}, {1, 1, 0}},
      {{1e30, -2, 0}, {3, 4, 0}, {-0.5, 0.25, 0}},
  };
  const auto run = [](const Points& points) {
    reset_text_screen_state();
    install_text_screen_services();
    g_display_phase = 3;
    g_coordinate_display = 0;
    for (const Point3& p : points) {
      g_last_point = p;
      show_last_point_readout();
    }
  };
  // The display on the raster driver in place of the recording one.
  const auto open_raster = []() -> RasterScreenDriver* {
    stop_display();
    register_display_driver(0, open_raster_display_driver);
    select_driver(0);
    EXPECT_EQ(start_display("200x60"), 0);
    return dynamic_cast<RasterScreenDriver*>(g_display_driver);
  };
  for (const Points& points : sequences) {
    SCOPED_TRACE(points.size());
    // Written at once by the recording driver: the last text written is the field's.
    testing::clear_recorded_display_calls();
    run(points);
    std::string field;
    for (const std::string& call : recorded_display_calls())
      if (call.rfind("writeStatusField ", 0) == 0) field = call.substr(17);
    ASSERT_FALSE(field.empty());
    field.resize(kReadoutFieldWidth, ' ');
    // Held by the raster driver until its text is read.
    RasterScreenDriver* raster = open_raster();
    ASSERT_NE(raster, nullptr);
    run(points);
    EXPECT_EQ(raster->text().statusLine().substr(0, kReadoutFieldWidth), field);
    stop_display();
    testing::install_recording_display_driver();
    ASSERT_EQ(start_display(nullptr), 0);
  }
  // A write to another field first writes the held readout into its own.
  RasterScreenDriver* raster = open_raster();
  ASSERT_NE(raster, nullptr);
  run({{5, 6, 0}});
  // Nothing is written before the draw asks for it.
  DisplayServices services = display_services();
  const auto settle = services.settle_status_field;
  ASSERT_NE(settle, nullptr);
  services.settle_status_field = nullptr;
  set_display_services(services);
  EXPECT_EQ(raster->text().statusLine().find("5.0000"), std::string::npos);
  services.settle_status_field = settle;
  set_display_services(services);
  select_status_field(30, 6);
  show_status_field(30, "Snap");
  // The field written last is the one put back.
  raster->writeStatusField("Other");
  restore_status_field();
  const std::string status = raster->text().statusLine();
  EXPECT_EQ(status.substr(0, 15), "5.0000, 6.0000 ");
  EXPECT_EQ(status.substr(30, 6), "Snap  ");
}

TEST_F(TextScreenTest, TheCoordinateReadoutChangesOnlyWithThePoint) {
  char text[100];
  g_pointer_point = {12.5, -3.0, 0.0};
  EXPECT_EQ(format_coordinate_readout(text, sizeof text), 1);
  EXPECT_STREQ(text, "12.5000, -3.0000");
  EXPECT_EQ(format_coordinate_readout(text, sizeof text), 0) << "unchanged";
  g_pointer_point = {1.0, 1.0, 0.0};
  EXPECT_EQ(format_coordinate_readout(text, sizeof text), 1);
  EXPECT_STREQ(text, "1.0000,  1.0000") << "the first value padded to the width shown before";
  g_coordinate_display = 2;
  g_rubber_band_shown = 1;
  g_pointer_point = {3.0, 4.0, 0.0};
  EXPECT_EQ(format_coordinate_readout(text, sizeof text), 1);
  EXPECT_STREQ(text, "5.0000 <53");
}

// A command's own readout takes the coordinates' place in the field while it is installed: it is
// written only when it has something new, and once it is taken away the coordinates are shown
// again in full although the pointer has not moved.
int g_own_readout_value = 0;
int g_own_readout_last = -1;
int own_readout(char* buffer, size_t size) {
  if (g_own_readout_value == g_own_readout_last) return 0;
  g_own_readout_last = g_own_readout_value;
  std::snprintf(buffer, size, "Value: %d", g_own_readout_value);
  return 1;
}

TEST_F(TextScreenTest, AnInstalledReadoutTakesTheCoordinatesPlaceUntilTakenAway) {
  g_display_phase = 3;
  g_own_readout_value = 0;
  g_own_readout_last = -1;
  g_pointer_point = {2.0, 3.0, 0.0};
  const auto written = [] {
    std::vector<std::string> out;
    for (const std::string& call : recorded_display_calls())
      if (call.rfind("writeStatusField ", 0) == 0) out.push_back(call.substr(17));
    testing::clear_recorded_display_calls();
    return out;
  };
  using Calls = std::vector<std::string>;
  refresh_coordinate_readout();
  EXPECT_EQ(written(), Calls{"2.0000, 3.0000"});
  EXPECT_EQ(set_coordinate_readout_hook(own_readout), nullptr);
  refresh_coordinate_readout();
  refresh_coordinate_readout();
  g_own_readout_value = 5;
  refresh_coordinate_readout();
  EXPECT_EQ(written(), (Calls{"Value: 0", "Value: 5"}));
  EXPECT_EQ(set_coordinate_readout_hook(nullptr), &own_readout);
  refresh_coordinate_readout();
  refresh_coordinate_readout();
  EXPECT_EQ(written(), Calls{"2.0000, 3.0000"});
}

TEST_F(TextScreenTest, PendingValueHoldsAreChecked) {
  g_status_pick_switch = 1;
  hold_pending_value();
  EXPECT_EQ(g_status_pick_switch, 0);
  hold_pending_value();
  expectReports(ReportKind::Assertion, 1);
  release_pending_value();
  EXPECT_EQ(g_status_pick_switch, 1);
  release_pending_value();
  expectReports(ReportKind::Assertion, 1);
}

TEST_F(TextScreenTest, PointerPositionsAreClassifiedByArea) {
  g_graphics_width = 640;
  g_graphics_height = 480;
  int x = 700, y = 10;
  EXPECT_EQ(classify_pointer_position(&x, &y, 0), -1) << "no screen menu: clamped into the graphics";
  EXPECT_EQ(x, 639);
  g_screen_menu_shown = 1;
  g_screen_menu_rows = 10;
  x = 700;
  y = 479;
  EXPECT_EQ(classify_pointer_position(&x, &y, 0), 0) << "the bottom row";
  y = 0;
  EXPECT_EQ(classify_pointer_position(&x, &y, 0), 9);
  x = 10;
  y = 500;
  EXPECT_EQ(classify_pointer_position(&x, &y, 0), -2);
  g_status_pick_switch = 1;
  EXPECT_EQ(classify_pointer_position(&x, &y, 0), -3);
}

}  // namespace
}  // namespace tracery
