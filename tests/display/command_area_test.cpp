#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/device_output.h"
#include "display/display_driver.h"
#include "display/graphics_cursor.h"
#include "display/raster_display_driver.h"
#include "foundation/base_services.h"
#include "platform/png_writer.h"
#include "platform/raster_font.h"
#include "support/screen_image.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::TraceryTest;

std::string g_terminal;
void keep_terminal(const char* text) { g_terminal += text; }

// The command area and the status line of the raster driver, 200 pixels wide: 32 characters a
// row.
class CommandAreaTest : public TraceryTest {
 protected:
  static constexpr int kWidth = 200;
  static constexpr int kHeight = 60;
  static constexpr int kColumns = (kWidth - 2 * kTextMargin) / kTextCellWidth;
  void SetUp() override {
    TraceryTest::SetUp();
    reset_display_driver_state();
    g_terminal.clear();
    set_output_sink(keep_terminal);
    register_display_driver(0, open_raster_display_driver);
    select_driver(0);
    driver = static_cast<RasterDisplayDriver*>(open_selected_display_driver("200x60"));
    ASSERT_NE(driver, nullptr);
  }
  void TearDown() override {
    reset_display_driver_state();
    set_output_sink(nullptr);
    g_text_screen_shown = 0;
    TraceryTest::TearDown();
  }
  // Keys as the line editor echoes them: characters to slot 8, a line feed ends the line.
  void type(const std::string& keys) {
    for (char c : keys) {
      if (c == '\n') driver->endPromptLine();
      else driver->commandLineChar(static_cast<unsigned char>(c));
    }
  }
  // The text area drawn from its rows alone: the separator, then the status line and the
  // command lines, each from the margin with the built-in font.
  static RasterSurface expectedArea(const std::vector<std::string>& rows) {
    RasterSurface area;
    area.resize(kWidth, kTextAreaHeight);
    area.fillBox(0, 0, kWidth - 1, 0, kSeparatorColour);
    for (size_t r = 0; r < rows.size(); ++r)
      draw_text_cells(area, kTextMargin, text_area_row_top(static_cast<int>(r)), rows[r].data(), rows[r].size(),
                      kTextColour, 0);
    return area;
  }
  RasterDisplayDriver* driver = nullptr;
};

TEST_F(CommandAreaTest, TypedTextShowsAtThePromptAndEachAnswerEndsItsLine) {
  struct Case {
    const char* what;
    std::string keys;
    std::vector<std::string> rows;  // status line, then the three command lines
  };
  const std::string long_answer = "ZOOM WINDOW 10,10 20,20 AND SOME MORE TEXT";  // 42 characters
  const Case cases[] = {
      {"typed at the prompt", "Command: LI", {"", "", "", "Command: LI"}},
      {"an answer ends its line", "Command: LINE\nFrom point: ", {"", "", "Command: LINE", "From point: "}},
      {"backspace takes back a character", "Command: LINX\bE", {"", "", "", "Command: LINE"}},
      {"two-byte characters are one cell", "Text: \xC3\xA9t\xC3\xA9\b\b!", {"", "", "", "Text: \xC3\xA9!"}},
      {"old lines scroll away", "one\ntwo\nthree\nfour\n", {"", "three", "four", ""}},
      {"a long line wraps", long_answer, {"", "", long_answer.substr(0, kColumns), long_answer.substr(kColumns)}},
      {"a line of the full width wraps only at the next character", std::string(kColumns, 'x'),
       {"", "", "", std::string(kColumns, 'x')}},
  };
  for (const Case& c : cases) {
    SetUp();
    type(c.keys);
    EXPECT_EQ(driver->textArea().pixels(), expectedArea(c.rows).pixels()) << c.what;
    TearDown();
  }
  SetUp();
}

TEST_F(CommandAreaTest, CommandLineOutputAndTheEchoReachTheAreaAndTheTerminalOnce) {
  print_message("Command: ");
  type("LINE\n");
  print_message("From point: ");
  EXPECT_EQ(g_terminal, "Command: LINE\nFrom point: ");
  EXPECT_EQ(driver->text().commandLine(ScreenText::kCommandLines - 2), "Command: LINE");
  EXPECT_EQ(driver->textArea().pixels(), expectedArea({"", "", "Command: LINE", "From point: "}).pixels());
}

TEST_F(CommandAreaTest, TheStatusLineShowsItsFieldAndTheSlots) {
  driver->selectStatusField(0, 12);
  driver->writeStatusField("1.5, 2.25");
  driver->showInSlot(1, "Snap Grid");
  EXPECT_EQ(driver->textArea().pixels(), expectedArea({"1.5, 2.25     Snap Grid"}).pixels());
}

TEST_F(CommandAreaTest, TheKeptLinesAreWrappedToTheWidthFromTheNewestBack) {
  struct Case {
    std::string text;
    int columns, rows;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"a\nbb\nccc", 10, 2, {"bb", "ccc"}},
      {"abcdefgh", 3, 5, {"", "abc", "def", "gh"}},  // the kept lines: the empty first one too
      {"abcdef\n", 3, 3, {"abc", "def", ""}},
      {"\xC3\xA9\xC3\xA9\xC3\xA9", 2, 2, {"\xC3\xA9\xC3\xA9", "\xC3\xA9"}},
  };
  for (const Case& c : cases) {
    ScreenText text;
    text.newLine();  // an empty line before the text
    text.feed(c.text.c_str());
    std::vector<std::string> rows;
    text.lastRows(c.columns, c.rows, &rows);
    EXPECT_EQ(rows, c.expected) << c.text;
  }
}

// The line being written counts its character cells: a byte each for plain text, one for each
// longer sequence, whether it comes in one run or broken by a carriage return or a backspace.
TEST_F(CommandAreaTest, TheLineBeingWrittenCountsItsCells) {
  struct Case {
    std::string text;
    int cells;
  };
  const Case cases[] = {
      {"Command: ", 9},
      {"", 0},
      {"\xC3\xA9t\xC3\xA9", 3},             // two sequences of two bytes and a plain byte
      {"\xE2\x82\xAC 5", 3},                // a sequence of three bytes
      {"old\rnew line", 8},                  // the return starts the line again
      {"ab\xC3\xA9\b!", 3},                  // the backspace takes the whole sequence
      {"one\ntwo", 3},                        // only the line after the line end
  };
  for (const Case& c : cases) {
    ScreenText text;
    text.feed(c.text.c_str());
    EXPECT_EQ(text.promptCells(), c.cells) << c.text;
  }
}

TEST_F(CommandAreaTest, OnlyTheLastLinesAreKept) {
  ScreenText text;
  for (int i = 0; i < ScreenText::kHistoryLines + 10; ++i) text.feed((std::to_string(i) + "\n").c_str());
  EXPECT_EQ(text.lineBack(1), std::to_string(ScreenText::kHistoryLines + 9));
  EXPECT_EQ(text.lineBack(ScreenText::kHistoryLines), "10");
  EXPECT_EQ(text.lineBack(ScreenText::kHistoryLines + 1), "");
  // Every kept line stands in its order, and the rows shown end with the newest.
  for (int n = 1; n <= ScreenText::kHistoryLines; ++n)
    ASSERT_EQ(text.lineBack(n), std::to_string(ScreenText::kHistoryLines + 10 - n)) << n;
  text.feed("next");
  std::vector<std::string> rows;
  text.lastRows(80, 3, &rows);
  EXPECT_EQ(rows, (std::vector<std::string>{std::to_string(ScreenText::kHistoryLines + 8),
                                            std::to_string(ScreenText::kHistoryLines + 9), "next"}));
}

TEST_F(CommandAreaTest, ThePngShowsTheGraphicsTheCursorAndTheTextArea) {
  const std::string path = tempPath("screen.png");
  driver->vector(10, 50, 150, 50, 3);
  driver->drawCursor(40, 20);
  type("Command: ZOOM");
  ASSERT_EQ(driver->writePng(path.c_str()), kPngWritten);
  testing::ScreenImage image;
  ASSERT_TRUE(testing::read_whole_png(path, &image));
  ASSERT_EQ(image.width, kWidth);
  ASSERT_EQ(image.height, kHeight + kTextAreaHeight);
  // The crosshair spans the graphics area through the cursor, and stops at its bottom edge.
  for (int x : {0, 100, kWidth - 1}) EXPECT_TRUE(image.lit(x, 20)) << x;
  for (int y : {0, 30, kHeight - 1}) EXPECT_TRUE(image.lit(40, y)) << y;
  EXPECT_FALSE(image.lit(40, kHeight + kTextAreaHeight - 1));
  EXPECT_TRUE(image.lit(100, 50));
  EXPECT_FALSE(image.lit(100, 40));
  // The text area below is what the driver drew there.
  const RasterSurface area = expectedArea({"", "", "", "Command: ZOOM"});
  const RasterRgb* palette = raster_palette();
  int differ = 0;
  for (int y = 0; y < kTextAreaHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const size_t i = (static_cast<size_t>(kHeight + y) * kWidth + x) * 3;
      const RasterRgb& want = palette[area.pixel(x, y)];
      differ += image.rgb[i] != want.r || image.rgb[i + 1] != want.g || image.rgb[i + 2] != want.b;
    }
  EXPECT_EQ(differ, 0);
}

TEST_F(CommandAreaTest, TheTextPageShowsTheLastLinesOverTheWholeScreen) {
  for (int i = 0; i < 20; ++i) type("line " + std::to_string(i) + "\n");
  driver->vector(0, 0, kWidth - 1, kHeight - 1, 7);
  g_text_screen_shown = 1;
  RasterSurface page;
  driver->composeScreen(&page);
  const int rows = (kHeight + kTextAreaHeight - 2) / kTextCellHeight;
  RasterSurface expected;
  expected.resize(kWidth, kHeight + kTextAreaHeight);
  std::vector<std::string> lines;
  driver->text().lastRows(kColumns, rows, &lines);
  ASSERT_EQ(static_cast<int>(lines.size()), rows);
  EXPECT_EQ(lines.back(), "");  // the prompt line, empty after the last answer
  EXPECT_EQ(lines[lines.size() - 2], "line 19");
  for (size_t r = 0; r < lines.size(); ++r)
    draw_text_cells(expected, kTextMargin, 1 + static_cast<int>(r) * kTextCellHeight, lines[r].data(), lines[r].size(),
                    kTextColour, 0);
  EXPECT_EQ(page.pixels(), expected.pixels());
  // Back on the graphics screen, the drawing is there as before.
  g_text_screen_shown = 0;
  driver->composeScreen(&page);
  ASSERT_EQ(page.height(), kHeight + kTextAreaHeight);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) ASSERT_EQ(page.pixel(x, y), driver->surface().pixel(x, y)) << x << "," << y;
  EXPECT_EQ(driver->surface().pixel(0, 0), 7);
}

TEST_F(CommandAreaTest, EachCursorKindDrawsItsFigureAndErasesItExactly) {
  struct Case {
    int kind;
    std::vector<std::pair<int, int>> lit, dark;  // offsets from the cursor
  };
  g_pick_box_size = 3;
  g_aperture_size = 6;
  const Case cases[] = {
      {kCursorCrosshair, {{-50, 0}, {60, 0}, {0, -20}, {0, 25}}, {{3, 3}, {-6, -6}}},
      {kCursorPickBox, {{-3, -3}, {3, 3}, {0, -3}, {-3, 0}}, {{0, 0}, {-20, 0}, {0, 20}, {6, 6}}},
      {kCursorAperture, {{-6, -6}, {6, 6}, {0, 6}}, {{0, 0}, {3, 3}, {-20, 0}}},
  };
  const int x = 100, y = 30;
  for (const Case& c : cases) {
    const std::vector<std::uint8_t> before = driver->surface().pixels();
    g_cursor_kind = static_cast<int16_t>(c.kind);
    driver->drawCursor(x, y);
    for (auto [dx, dy] : c.lit) EXPECT_NE(driver->surface().pixel(x + dx, y + dy), 0) << c.kind << " " << dx << "," << dy;
    for (auto [dx, dy] : c.dark) EXPECT_EQ(driver->surface().pixel(x + dx, y + dy), 0) << c.kind << " " << dx << "," << dy;
    driver->eraseCursor(x, y);
    EXPECT_EQ(driver->surface().pixels(), before) << c.kind;
  }
  g_cursor_kind = 0;
}

TEST_F(CommandAreaTest, DrawingUnderTheCursorSurvivesItsErase) {
  // A line drawn across the shown crosshair keeps every pixel when the crosshair goes.
  g_cursor_kind = kCursorCrosshair;
  driver->drawCursor(50, 30);
  driver->vector(0, 10, kWidth - 1, 50, 3);
  driver->vector(50, 0, 50, kHeight - 1, 5);  // along the crosshair's own column
  driver->eraseCursor(50, 30);
  const RasterSurface& s = driver->surface();
  RasterSurface expected;
  expected.resize(kWidth, kHeight);
  expected.drawLine(0, 10, kWidth - 1, 50, 3);
  expected.drawLine(50, 0, 50, kHeight - 1, 5);
  EXPECT_EQ(s.pixels(), expected.pixels());
}

}  // namespace
}  // namespace tracery
