#include <gtest/gtest.h>

#include <png.h>
#include <sys/stat.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/raster_font.h"
#include "platform/raster_surface.h"
#include "support/run_program.h"
#include "support/screen_image.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::run_program;

class RasterScreenRun : public testing::TraceryTest {};

// A headless run draws off screen and leaves its screen as a PNG file of the asked size.
TEST_F(RasterScreenRun, TheProgramWritesItsScreenAsPngAtTheEnd) {
  std::string png = tempPath("screen.png");
  auto result = run_program({TRACERY_PROGRAM, "--raster"}, "", {"TRACERY_CONFIG_DIR=" + tempDir(),
                                                                 "TRACERY_SCREEN_SIZE=200x100",
                                                                 "TRACERY_SCREEN_PNG=" + png});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_NE(result.out.find("Tracery"), std::string::npos) << result.out;
  EXPECT_EQ(result.out.find("cannot be written"), std::string::npos) << result.out;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, png.c_str())) << result.out;
  EXPECT_EQ(image.width, 200u);
  EXPECT_EQ(image.height, static_cast<unsigned>(100 + kScreenTextAreaHeight));
  png_image_free(&image);
}

// The option is taken by the program and not read as a drawing name; a screen file that
// cannot be written is a message and the run still ends well.
TEST_F(RasterScreenRun, AnUnwritableScreenFileIsAMessageNotAFailure) {
  auto result = run_program({TRACERY_PROGRAM, "--raster"}, "", {"TRACERY_CONFIG_DIR=" + tempDir(),
                                                                 "TRACERY_SCREEN_PNG=" + tempDir() + "/no/dir/s.png"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_NE(result.out.find("The screen image cannot be written to"), std::string::npos) << result.out;
  struct stat st;
  EXPECT_NE(stat((tempDir() + "/no").c_str(), &st), 0);
}


// The last rows of the program's output as a command area of the columns shows them: every
// line cut into rows of the width (the output is ASCII), the open last line included.
std::vector<std::string> last_output_rows(const std::string& out, size_t columns, size_t rows) {
  std::vector<std::string> all;
  std::string line;
  std::istringstream in(out);
  while (std::getline(in, line)) {
    if (line.empty()) all.push_back("");
    for (size_t at = 0; at < line.size(); at += columns) all.push_back(line.substr(at, columns));
  }
  if (!out.empty() && out.back() == '\n') all.push_back("");  // the prompt line after the last line end
  if (all.size() > rows) all.erase(all.begin(), all.end() - static_cast<std::ptrdiff_t>(rows));
  return all;
}

// A text row drawn with the font at the margin: the lit pixels of a row of the text area.
std::vector<bool> text_row_mask(const std::string& text, int width) {
  RasterSurface row;
  row.resize(width, kTextCellHeight);
  draw_text_cells(row, 2, 0, text.data(), text.size(), 7, 0);
  std::vector<bool> lit;
  for (int y = 0; y < kTextCellHeight; ++y)
    for (int x = 0; x < width; ++x) lit.push_back(row.pixel(x, y) != 0);
  return lit;
}

std::vector<bool> image_row_mask(const testing::ScreenImage& image, int top) {
  std::vector<bool> lit;
  for (int y = 0; y < kTextCellHeight; ++y)
    for (int x = 0; x < image.width; ++x) lit.push_back(image.lit(x, top + y));
  return lit;
}

// The snapshot shows below the graphics the status line with the last point entered and the
// command lines with the last lines of the session, at their rows and cells.
TEST_F(RasterScreenRun, TheSnapshotShowsTheStatusLineAndTheCommandArea) {
  const std::string png = tempPath("screen.png");
  auto result = run_program({TRACERY_PROGRAM, "--raster"}, "LINE\n1,1\n8,6\n\nQUIT\nN\n",
                            {"TRACERY_CONFIG_DIR=" + tempDir(), "TRACERY_SCREEN_SIZE=240x120",
                             "TRACERY_SCREEN_PNG=" + png});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  testing::ScreenImage image;
  ASSERT_TRUE(testing::read_whole_png(png, &image));
  ASSERT_EQ(image.height, 120 + kScreenTextAreaHeight);
  const size_t columns = (240 - 4) / kTextCellWidth;
  std::vector<std::string> rows = last_output_rows(result.out, columns, kScreenTextRows - 1);
  ASSERT_EQ(rows.size(), static_cast<size_t>(kScreenTextRows - 1)) << result.out;
  rows.insert(rows.begin(), "8.0000, 6.0000");
  for (size_t r = 0; r < rows.size(); ++r) {
    const int top = 120 + 1 + static_cast<int>(r) * kTextCellHeight;
    EXPECT_EQ(image_row_mask(image, top), text_row_mask(rows[r], 240)) << "row " << r << " \"" << rows[r] << "\"";
  }
  // The separator above the text, and the drawing above it.
  for (int x : {0, 120, 239}) EXPECT_TRUE(image.lit(x, 120)) << x;
  EXPECT_FALSE(image.lit(120, 119));
}

}  // namespace
}  // namespace tracery
