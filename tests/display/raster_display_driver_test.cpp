/*
 * Runs the raster display driver through its open, draw, text, resize and close calls and reads
 * the results back from its pixel surface, its text model and the captured terminal output. A test
 * opens the driver through the registration table, either with the fixture's helper, by starting
 * the display, or through the screen driver choice. Settings reach the driver by its open argument
 * and by environment variables, so these and the process-wide driver, message and output state are
 * put back after each test. The last tests cover the choice between window and raster, including
 * the fall back when no window can be opened.
 */
#include <gtest/gtest.h>

#include <png.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "display/display_choice.h"
#include "display/device_output.h"
#include "display/display_driver.h"
#include "display/raster_display_driver.h"
#include "display/x11_display_driver.h"
#include "foundation/base_services.h"
#include "foundation/messages.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

// Collects what goes to the output sink, in order and unaltered, so control characters such as a
// backspace can be compared too. It is shared by the tests and therefore emptied in SetUp.
std::string g_printed;
void capture_output(const char* text) { g_printed += text; }

// Gives each test a fresh driver state and a captured terminal. Teardown also runs after a failed
// ASSERT, so cleaning up belongs here and not at the end of a test body.
class RasterDisplayDriverTest : public TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    loadMessages();
    reset_display_driver_state();
    g_printed.clear();
    set_output_sink(capture_output);
  }
  void TearDown() override {
    for (const char* name : {kScreenSizeVariable, kScreenPngVariable, kDisplayChoiceVariable}) unsetenv(name);
    restoreDisplay();
    reset_display_driver_state();
    // The sink is removed only after the driver state is reset, so anything printed during that
    // reset still goes to g_printed.
    set_output_sink(nullptr);
    reset_message_state();
    TraceryTest::TearDown();
  }
  // Goes through registration and selection as the program's own opening does. The downcast is
  // unchecked and holds only because the opener just put in slot 0 is the raster one; a null
  // result stays null, which callers assert on.
  RasterDisplayDriver* openRaster(const char* argument) {
    register_display_driver(0, open_raster_display_driver);
    select_driver(0);
    return static_cast<RasterDisplayDriver*>(open_selected_display_driver(argument));
  }
  void setDisplay(const char* value) {
    // Only the first call saves the outside value. A test that sets DISPLAY repeatedly would
    // otherwise save its own earlier setting and restore that.
    if (!saved_display_) {
      const char* d = std::getenv("DISPLAY");
      saved_display_ = 1;
      // Unset and empty are different states, so whether the variable existed is kept apart from
      // its text.
      had_display_ = d != nullptr;
      if (d) old_display_ = d;
    }
    if (value) setenv("DISPLAY", value, 1);
    else unsetenv("DISPLAY");
  }
  void restoreDisplay() {
    if (!saved_display_) return;
    if (had_display_) setenv("DISPLAY", old_display_.c_str(), 1);
    else unsetenv("DISPLAY");
    // Clearing the mark makes a second restore harmless and lets a later setDisplay save afresh.
    saved_display_ = 0;
  }

 private:
  int saved_display_ = 0;
  int had_display_ = 0;
  std::string old_display_;
};

// The display start takes the raster driver's kind and fill code: a driver of kind 1 that fills
// whole polygons itself.
TEST_F(RasterDisplayDriverTest, DisplayStartReadsTheKindAndFillCodeOfTheRasterDriver) {
  register_display_driver(0, open_raster_display_driver);
  select_driver(0);
  ASSERT_EQ(start_display("64x48"), 0);
  EXPECT_EQ(g_command_window_present, 1);
  EXPECT_EQ(g_driver_kind, 1);
  EXPECT_EQ(g_driver_fills_polygons, 1);
  // The start does not store the driver's raw answer: polygonFillCode() gives 3, while the globals
  // end up as 2 with the fills-polygons mark set.
  EXPECT_EQ(g_polygon_fill_code, 2);
  EXPECT_EQ(g_polygon_fill_step, 0);
  ASSERT_NE(g_display_driver, nullptr);
  int w = 0, h = 0;
  g_display_driver->screenSize(&w, &h);
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 48);
  stop_display();
}

TEST_F(RasterDisplayDriverTest, OpensWithItsKindFillCodeAndScreenSize) {
  RasterDisplayDriver* driver = openRaster(nullptr);
  ASSERT_NE(driver, nullptr);
  EXPECT_STREQ(driver->name(), "raster");
  EXPECT_EQ(driver->driverKind(), 1);
  EXPECT_EQ(driver->polygonFillCode(), 3);
  int w = 0, h = 0;
  driver->screenSize(&w, &h);
  EXPECT_EQ(w, kDefaultScreenWidth);
  EXPECT_EQ(h, kDefaultScreenHeight);
}

TEST_F(RasterDisplayDriverTest, TheScreenSizeComesFromTheArgumentThenTheEnvironmentElseTheDefault) {
  struct Case {
    const char* argument;
    const char* environment;
    int width, height;
  };
  // A size that fails is passed over whole and the next source is tried: "0x200" has a zero width,
  // "abc" is no size, so 1024 x 768 remains. An empty argument counts as none, a capital X is
  // accepted, and trailing text spoils a size. 16384 is still allowed where 20000 is not.
  const Case cases[] = {
      {"320x200", "640x480", 320, 200}, {nullptr, "640x480", 640, 480}, {"", "64X48", 64, 48},
      {"0x200", "abc", 1024, 768},      {nullptr, "20000x10", 1024, 768}, {nullptr, "10x10x", 1024, 768},
      {"16384x1", nullptr, 16384, 1},
  };
  for (const Case& c : cases) {
    if (c.environment) setenv(kScreenSizeVariable, c.environment, 1);
    else unsetenv(kScreenSizeVariable);
    RasterDisplayDriver* driver = openRaster(c.argument);
    ASSERT_NE(driver, nullptr);
    int w = 0, h = 0;
    driver->screenSize(&w, &h);
    EXPECT_EQ(w, c.width) << (c.argument ? c.argument : "-") << " " << (c.environment ? c.environment : "-");
    EXPECT_EQ(h, c.height) << (c.argument ? c.argument : "-") << " " << (c.environment ? c.environment : "-");
    close_display_driver();
  }
}

TEST_F(RasterDisplayDriverTest, VectorSlotDrawsTheSegmentInItsColour) {
  RasterDisplayDriver* driver = openRaster("40x30");
  ASSERT_NE(driver, nullptr);
  driver->vector(1, 1, 9, 9, 1);
  // A reference, not a copy, so the checks after each later refresh and draw see the current
  // pixels.
  const RasterSurface& s = driver->surface();
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) EXPECT_EQ(s.pixel(x, y), x == y && x >= 1 && x <= 9 ? 1 : 0) << x << "," << y;
  // Slot 3: fill 0 (or fill 1 without the box mode) is a segment; fill 1 with mode 1024 a box.
  driver->refresh();
  driver->box(2, 2, 6, 4, 3, 0, 0, 0);
  driver->box(2, 10, 6, 12, 3, 0, 1, 0);
  driver->box(10, 2, 13, 5, 5, 0, 1, kBoxFillMode);
  // The segment from (2,2) to (6,4) passes (4,3) at its middle, and the one from (2,10) to (6,12)
  // passes (4,11). Pixels (4,10) and (4,12) would be lit if the second were a filled box.
  EXPECT_EQ(s.pixel(4, 3), 3);
  EXPECT_EQ(s.pixel(4, 11), 3);
  EXPECT_EQ(s.pixel(4, 10), 0);
  EXPECT_EQ(s.pixel(4, 12), 0);
  for (int y = 2; y <= 5; ++y)
    for (int x = 10; x <= 13; ++x) EXPECT_EQ(s.pixel(x, y), 5) << x << "," << y;
  EXPECT_EQ(s.pixel(14, 3), 0);
  // Highlight mode draws dashed.
  driver->refresh();
  driver->box(0, 20, 15, 20, 2, 0, 0, kHighlightMode);
  EXPECT_EQ(s.pixel(2, 20), 2);
  EXPECT_EQ(s.pixel(5, 20), 0);
}

TEST_F(RasterDisplayDriverTest, TheCrosshairErasedLeavesTheScreenAsItWas) {
  RasterDisplayDriver* driver = openRaster("50x40");
  ASSERT_NE(driver, nullptr);
  driver->vector(0, 0, 49, 39, 1);
  DevicePoint square[] = {{10, 10}, {20, 10}, {20, 20}, {10, 20}};
  driver->polygon(square, 4, 1, 3, 0);
  // Must be a copy, since the cursor draws into the very surface it is compared with.
  std::vector<std::uint8_t> before = driver->surface().pixels();
  driver->drawCursor(15, 15);
  driver->drawCursor(30, 5);  // moving it takes the old one away first
  int x = 0, y = 0;
  EXPECT_EQ(driver->cursorShown(&x, &y), 1);
  EXPECT_EQ(x, 30);
  // Both probes lie off the diagonal and the square, so they show the crosshair alone: row 5
  // reaches the left edge in colour 7, and row 15 of the first position is gone.
  EXPECT_EQ(driver->surface().pixel(0, 5), 7);
  EXPECT_EQ(driver->surface().pixel(0, 15), 0);
  driver->eraseCursor(30, 5);
  EXPECT_EQ(driver->surface().pixels(), before);
  driver->eraseCursor(30, 5);  // a second erase changes nothing
  EXPECT_EQ(driver->surface().pixels(), before);
  EXPECT_EQ(driver->cursorShown(nullptr, nullptr), 0);
}

TEST_F(RasterDisplayDriverTest, PolygonSlotFillsTheSpansAndOutlineAndHandlesFewPoints) {
  RasterDisplayDriver* driver = openRaster("20x20");
  ASSERT_NE(driver, nullptr);
  DevicePoint triangle[] = {{2, 2}, {12, 2}, {2, 12}};
  driver->polygon(triangle, 3, 1, 6, 0);
  const RasterSurface& s = driver->surface();
  // The slanted side belongs to the fill: (7,7) sums to 14 and is lit, (8,7) sums to 15 and is
  // not.
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x)
      EXPECT_EQ(s.pixel(x, y), x >= 2 && y >= 2 && x + y <= 14 ? 6 : 0) << x << "," << y;
  driver->refresh();
  DevicePoint one[] = {{5, 5}};
  DevicePoint two[] = {{1, 15}, {4, 15}};
  driver->polygon(one, 1, 1, 2, 0);
  driver->polygon(two, 2, 1, 2, 0);
  driver->polygon(two, 0, 1, 2, 0);
  EXPECT_EQ(s.pixel(5, 5), 2);
  for (int x = 1; x <= 4; ++x) EXPECT_EQ(s.pixel(x, 15), 2);
  // One point gives one pixel, two points a segment of four, and a count of zero nothing, whatever
  // the array holds: 1 + 4 + 0 = 5.
  int lit = 0;
  for (std::uint8_t p : s.pixels()) lit += p != 0;
  EXPECT_EQ(lit, 5);
}

TEST_F(RasterDisplayDriverTest, ASizeChangeIsReportedOnceBySlot22) {
  RasterDisplayDriver* driver = openRaster("30x20");
  ASSERT_NE(driver, nullptr);
  EXPECT_EQ(driver->screenSizeChanged(), 0);
  driver->setScreenSize(30, 20);
  EXPECT_EQ(driver->screenSizeChanged(), 0);
  driver->vector(0, 0, 5, 5, 1);
  driver->setScreenSize(60, 25);
  EXPECT_EQ(driver->screenSizeChanged(), 1);
  // Asking takes the report away, so a caller must act on the first answer.
  EXPECT_EQ(driver->screenSizeChanged(), 0);
  int w = 0, h = 0;
  driver->screenSize(&w, &h);
  EXPECT_EQ(w, 60);
  EXPECT_EQ(h, 25);
  // The vector had lit (1,1), so a real size change also clears the picture.
  EXPECT_EQ(driver->surface().pixel(1, 1), 0);
}

TEST_F(RasterDisplayDriverTest, CommandLineTextIsKeptAndEchoedToTheTerminal) {
  RasterDisplayDriver* driver = openRaster("30x20");
  ASSERT_NE(driver, nullptr);
  for (char c : std::string("LINX\bE")) driver->commandLineChar(c);
  driver->endPromptLine();
  for (char c : std::string("From point: ")) driver->commandLineChar(c);
  // The backspace removes the X before the E arrives. A finished line moves to the row above the
  // prompt, while the terminal receives the raw characters, backspace included.
  EXPECT_EQ(driver->text().commandLine(ScreenText::kCommandLines - 2), "LINE");
  EXPECT_EQ(driver->text().promptLine(), "From point: ");
  EXPECT_EQ(g_printed, "LINX\bE\nFrom point: ");
  driver->beginPromptLine();
  EXPECT_EQ(driver->text().promptLine(), "");
  EXPECT_EQ(driver->text().commandLine(ScreenText::kCommandLines - 2), "From point: ");
  driver->selectStatusField(4, 6);
  driver->writeStatusField("Layer 0 long");
  driver->selectStatusField(0, 3);
  driver->writeStatusField("A");
  // Field (4, 6) starts at column 4 and cuts the text to "Layer ". Field (0, 3) pads "A" to three
  // columns, and column 3, in neither field, stays blank.
  EXPECT_EQ(driver->text().statusLine(), "A   Layer ");
  // A null text blanks its field; a field of no width changes nothing.
  driver->selectStatusField(4, 6);
  driver->writeStatusField(nullptr);
  driver->selectStatusField(1, 0);
  driver->writeStatusField("B");
  EXPECT_EQ(driver->text().statusLine(), "A         ");
  driver->showInSlot(1, "12.5,3.0");
  EXPECT_EQ(driver->text().slot(1), "12.5,3.0");
}

// What the terminal has shown itself goes to the command area only: the typed characters (a
// backspace taking one back) and the line end, none of it written to the terminal again.
TEST_F(RasterDisplayDriverTest, TerminalTypedCharactersShowInTheCommandAreaOnly) {
  RasterDisplayDriver* driver = openRaster("120x20");
  ASSERT_NE(driver, nullptr);
  for (char c : std::string("Command: ")) driver->commandLineChar(c);
  // Drops the echo of the prompt, so the later check for empty output concerns only
  // showTerminalChar.
  g_printed.clear();
  for (char c : std::string("LINX\bE")) driver->showTerminalChar(c);
  EXPECT_EQ(driver->text().promptLine(), "Command: LINE");
  driver->showTerminalChar('\n');
  EXPECT_EQ(driver->text().commandLine(ScreenText::kCommandLines - 2), "Command: LINE");
  EXPECT_EQ(driver->text().promptLine(), "");
  EXPECT_EQ(g_printed, "");
  // The command area's prompt row shows it as drawn text: the row above the prompt row matches
  // the same text drawn by itself.
  RasterSurface want;
  want.resize(driver->textArea().width(), kTextCellHeight);
  draw_text_cells(want, kTextMargin, 0, "Command: LINE", 13, kTextColour, 0);
  const int top = text_area_row_top(kTextAreaRows - 2);
  int differing = 0;
  for (int y = 0; y < kTextCellHeight; ++y)
    for (int x = 0; x < want.width(); ++x) differing += driver->textArea().pixel(x, top + y) != want.pixel(x, y);
  EXPECT_EQ(differing, 0);
  // The window's keys are still echoed to the terminal.
  for (char c : std::string("From point: ")) driver->commandLineChar(c);
  EXPECT_EQ(g_printed, "From point: ");
}

TEST_F(RasterDisplayDriverTest, TheScreenIsWrittenAsPngAtTheDriversCommandAndAtClose) {
  std::string path = tempPath("run.png");
  setenv(kScreenPngVariable, path.c_str(), 1);
  RasterDisplayDriver* driver = openRaster("30x20");
  ASSERT_NE(driver, nullptr);
  driver->vector(0, 0, 29, 19, 1);
  driver->driverCommand();
  png_image image{};
  // libpng refuses the read unless the version is set beforehand.
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str()));
  // The picture is the graphics area with the text area below it.
  EXPECT_EQ(image.width, 30u);
  EXPECT_EQ(image.height, static_cast<unsigned>(20 + kTextAreaHeight));
  // Only the header was read, so the reader's state has to be released by hand.
  png_image_free(&image);
  close_display_driver();
  EXPECT_EQ(g_printed, "");
  // A file that cannot be written is a message, not a failure of the run.
  setenv(kScreenPngVariable, (tempDir() + "/missing/run.png").c_str(), 1);
  driver = openRaster("30x20");
  ASSERT_NE(driver, nullptr);
  close_display_driver();
  EXPECT_NE(g_printed.find("cannot be written"), std::string::npos) << g_printed;
}

TEST_F(RasterDisplayDriverTest, TheChoiceIsTheWindowOnlyWithADisplayAndNotForced) {
  struct Case {
    const char* display;
    const char* choice;
    int force;
    ScreenDriverChoice expected;
  };
  // An empty DISPLAY counts as no display, and force wins even where a display is named.
  const Case cases[] = {
      {":5", nullptr, 0, ScreenDriverChoice::Window}, {":5", "x11", 0, ScreenDriverChoice::Window},
      {":5", "raster", 0, ScreenDriverChoice::Raster}, {":5", nullptr, 1, ScreenDriverChoice::Raster},
      {nullptr, nullptr, 0, ScreenDriverChoice::Raster}, {"", nullptr, 0, ScreenDriverChoice::Raster},
  };
  for (const Case& c : cases) {
    setDisplay(c.display);
    if (c.choice) setenv(kDisplayChoiceVariable, c.choice, 1);
    else unsetenv(kDisplayChoiceVariable);
    EXPECT_EQ(choose_screen_driver(c.force), c.expected) << (c.display ? c.display : "-") << " "
                                                          << (c.choice ? c.choice : "-") << " " << c.force;
  }
  setDisplay(nullptr);
  EXPECT_EQ(install_screen_driver(0), ScreenDriverChoice::Raster);
  DisplayDriver* driver = open_selected_display_driver("10x10");
  ASSERT_NE(driver, nullptr);
  EXPECT_STREQ(driver->name(), "raster");
}

TEST_F(RasterDisplayDriverTest, AWindowThatCannotOpenIsAMessageAndTheRasterDriver) {
  // A display number nobody serves.
  setDisplay(":7391");
  // The choice rests on the settings alone; the failure appears only on opening, which then passes
  // the same size argument on to the raster driver.
  EXPECT_EQ(install_screen_driver(0), ScreenDriverChoice::Window);
  DisplayDriver* driver = open_selected_display_driver("32x24");
  ASSERT_NE(driver, nullptr);
  EXPECT_STREQ(driver->name(), "raster");
  int w = 0, h = 0;
  driver->screenSize(&w, &h);
  EXPECT_EQ(w, 32);
  EXPECT_NE(g_printed.find("No window can be opened on display :7391"), std::string::npos) << g_printed;
  EXPECT_EQ(open_x11_driver(), nullptr);
}

}  // namespace
}  // namespace tracery
