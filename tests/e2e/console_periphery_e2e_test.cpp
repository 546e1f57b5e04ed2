// Through the built program: an alias typed at the terminal draws a line that the saved drawing
// keeps; the status line shows the expansion of STATUSEXPRESSION on the screen; FILE hands a
// file to the run-time library and says what it could not do.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/raster_font.h"
#include "platform/raster_surface.h"
#include "support/program_session.h"
#include "support/raster_run.h"
#include "support/run_program.h"

namespace tracery {
namespace {

using testing::ProgramResult;
using testing::ProgramSession;
using testing::run_program;
using testing::SessionInput;

class ConsolePeripheryRun : public testing::RasterRun {
 protected:
  static size_t count(const std::string& text, const std::string& piece) { return testing::count_of(text, piece); }
};

// L alone names no one command (it begins several): only the alias file makes it LINE.
TEST_F(ConsolePeripheryRun, AnAliasTypedAtTheTerminalDrawsALineTheSavedDrawingKeeps) {
  ASSERT_TRUE(testing::store_device_configuration(TRACERY_PROGRAM, tempDir()));
  for (const bool with_alias : {true, false}) {
    SCOPED_TRACE(with_alias ? "with the alias file" : "without it");
    std::remove((tempDir() + "/tracery.als").c_str());
    if (with_alias) {
      std::ofstream out(tempDir() + "/tracery.als");
      out << "; the drafter's short words\nL,*LINE\n";
    }
    const std::string drawing = tempPath(with_alias ? "plan" : "plain");
    ProgramSession session;
    ASSERT_TRUE(session.start({TRACERY_PROGRAM, "--raster", drawing}, SessionInput::Terminal, "",
                              {"TRACERY_CONFIG_DIR=" + tempDir()}, tempPath("session.out")));
    ASSERT_TRUE(session.waitForOutput("Command: ")) << session.output();
    ASSERT_TRUE(session.typeAtTerminal("L 0,0 10,0\n\n"));
    ASSERT_TRUE(session.waitForOutput("Command: ", 2)) << session.output();
    ASSERT_TRUE(session.typeAtTerminal("SAVE\n\n"));
    ASSERT_TRUE(session.waitForOutput("Saved ")) << session.output();
    ASSERT_TRUE(session.typeAtTerminal("QUIT\n"));
    EXPECT_EQ(session.waitForExit(), 0) << session.output();
    const ProgramResult listed = run_program({TRACERY_PROGRAM, "--raster", drawing}, "LIST\nALL\n\nQUIT\n",
                                             {"TRACERY_CONFIG_DIR=" + tempDir()});
    ASSERT_EQ(listed.exit_code, 0) << listed.out << listed.err;
    EXPECT_EQ(count(listed.out, "\nLINE\n"), with_alias ? 1u : 0u) << listed.out;
    EXPECT_EQ(count(listed.out, "To point: X=10.0000  Y=0.0000"), with_alias ? 1u : 0u) << listed.out;
  }
}

// The cells of the status row (the first text row under the graphics area) that differ between
// two screens.
std::vector<int> differing_status_cells(const testing::ScreenImage& a, const testing::ScreenImage& b) {
  std::vector<int> cells;
  const int top = testing::kRasterHeight + 1;
  for (int cell = 0; (cell + 1) * kTextCellWidth + 2 <= a.width; ++cell) {
    bool differs = false;
    for (int y = top; y < top + kTextCellHeight && !differs; ++y)
      for (int x = 2 + cell * kTextCellWidth; x < 2 + (cell + 1) * kTextCellWidth && !differs; ++x)
        differs = a.lit(x, y) != b.lit(x, y);
    if (differs) cells.push_back(cell);
  }
  return cells;
}

TEST_F(ConsolePeripheryRun, TheStatusExpressionIsShownExpandedInTheStatusLine) {
  const std::string tail = "SETVARIABLE\nSTATUSEXPRESSION\n\nQUIT\n";
  auto shown = run("STATUSEXPRESSION\n$(sum,1,2)\n" + tail);
  ASSERT_EQ(shown.exit_code, 0) << shown.out << shown.err;
  // The variables command reads it back as it was set.
  EXPECT_NE(shown.out.find("<\"$(sum,1,2)\">"), std::string::npos) << shown.out;
  testing::ScreenImage with;
  ASSERT_TRUE(testing::read_whole_png(png_, &with));
  auto plain = run(tail);
  ASSERT_EQ(plain.exit_code, 0) << plain.out << plain.err;
  testing::ScreenImage without;
  ASSERT_TRUE(testing::read_whole_png(png_, &without));
  ASSERT_EQ(with.width, without.width);
  // One cell of the status row differs: it holds the glyph of "3".
  const std::vector<int> cells = differing_status_cells(with, without);
  ASSERT_EQ(cells.size(), 1u);
  RasterSurface glyph;
  glyph.resize(kTextCellWidth, kTextCellHeight);
  draw_text_cells(glyph, 0, 0, "3", 1, 7, 0);
  const int top = testing::kRasterHeight + 1, left = 2 + cells[0] * kTextCellWidth;
  int lit = 0;
  for (int y = 0; y < kTextCellHeight; ++y)
    for (int x = 0; x < kTextCellWidth; ++x) {
      EXPECT_EQ(with.lit(left + x, top + y), glyph.pixel(x, y) != 0) << x << "," << y;
      lit += with.lit(left + x, top + y);
    }
  EXPECT_GT(lit, 0);
}

TEST_F(ConsolePeripheryRun, FileHandsAFileToTheLibraryAndReportsWhatItCannotDo) {
  const std::string tools = writeTempFile("tools.rtl", "x");
  auto r = run("FILE\nLoad\n" + tempDir() + "/tools\nFILE\nLoad\n" + tempDir() + "/to*\nFILE\nOperations\nCompact\n"
               "FILE\nOperations\nList\nQUIT\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("The library took " + tools + "."), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(tempDir() + "/to* was not found."), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("The library could not use Compact."), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  " + tools + "\n"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace tracery
