#include <gtest/gtest.h>

#include <png.h>
#include <sys/stat.h>

#include <string>

#include "platform/raster_font.h"
#include "support/run_program.h"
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

}  // namespace
}  // namespace tracery
