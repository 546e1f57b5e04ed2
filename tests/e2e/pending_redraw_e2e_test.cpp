// Changes that no command draws itself, as an undo puts an entity back, are drawn anew when the
// command ends: the screen shows the drawing as it is.
#include <gtest/gtest.h>

#include <png.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::run_program;

constexpr int kWidth = 240;
constexpr int kHeight = 120;

struct Image {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgb;
  bool lit(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return false;
    const size_t i = (static_cast<size_t>(y) * width + x) * 3;
    return rgb[i] + rgb[i + 1] + rgb[i + 2] > 0;
  }
  // Lit within one pixel of (x, y): the line's pixels lie within the rounding of the mapping.
  bool litNear(int x, int y) const {
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        if (lit(x + dx, y + dy)) return true;
    return false;
  }
  int litCount() const {
    int n = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) n += lit(x, y);
    return n;
  }
};

bool read_png(const std::string& path, Image* out) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_RGB;
  out->width = static_cast<int>(image.width);
  out->height = static_cast<int>(image.height);
  out->rgb.resize(PNG_IMAGE_SIZE(image));
  const bool ok = png_image_finish_read(&image, nullptr, out->rgb.data(), 0, nullptr) != 0;
  png_image_free(&image);
  return ok;
}

// The view of a new drawing: its limits (0,0)-(12,9) fitted to the screen with their lower left
// corner at the screen's lower left corner. The pixel of a drawing point, y downwards.
void drawing_to_pixel(double x, double y, int* px, int* py) {
  const double aspect = static_cast<double>(kWidth) / kHeight;
  const double height = std::max(12.0 / aspect, 9.0);
  *px = static_cast<int>(std::floor(x * kHeight / height));
  *py = kHeight - 1 - static_cast<int>(std::floor(y * kHeight / height));
}

// Every sample of the segment is lit (within a pixel).
::testing::AssertionResult segment_shown(const Image& image, double x1, double y1, double x2, double y2) {
  for (int k = 0; k <= 20; ++k) {
    const double t = k / 20.0;
    int px, py;
    drawing_to_pixel(x1 + (x2 - x1) * t, y1 + (y2 - y1) * t, &px, &py);
    if (!image.litNear(px, py))
      return ::testing::AssertionFailure() << "pixel " << px << "," << py << " of the segment is dark";
  }
  return ::testing::AssertionSuccess();
}

// No sample of the segment (away from its ends) is lit.
::testing::AssertionResult segment_absent(const Image& image, double x1, double y1, double x2, double y2) {
  for (int k = 3; k <= 17; ++k) {
    const double t = k / 20.0;
    int px, py;
    drawing_to_pixel(x1 + (x2 - x1) * t, y1 + (y2 - y1) * t, &px, &py);
    if (image.lit(px, py)) return ::testing::AssertionFailure() << "pixel " << px << "," << py << " is lit";
  }
  return ::testing::AssertionSuccess();
}

class PendingRedrawRun : public testing::TraceryTest {
 protected:
  testing::ProgramResult run(const std::string& script) {
    png_ = tempPath("screen.png");
    listing_ = tempPath("entities.txt");
    return run_program({TRACERY_PROGRAM, "--raster"}, script,
                       {"TRACERY_CONFIG_DIR=" + tempDir(), "TRACERY_SCREEN_SIZE=" + std::to_string(kWidth) + "x" +
                                                               std::to_string(kHeight),
                        "TRACERY_SCREEN_PNG=" + png_, "TRACERY_ENTITY_LISTING=" + listing_});
  }
  std::vector<std::string> entities() const {
    std::ifstream in(listing_);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  std::string png_;
  std::string listing_;
};

TEST_F(PendingRedrawRun, AnUndoneMoveShowsTheEntityWhereItIsAgain) {
  auto r = run("LINE\n1,1\n9,1\n\nMOVE\nL\n\n0,0\n0,5\nU\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(entities(), (std::vector<std::string>{"1 1,1,0 9,1,0"})) << r.out;
  Image image;
  ASSERT_TRUE(read_png(png_, &image)) << r.out;
  EXPECT_TRUE(segment_shown(image, 1, 1, 9, 1));
  EXPECT_TRUE(segment_absent(image, 1, 6, 9, 6));
}

TEST_F(PendingRedrawRun, AMoveShowsTheEntityOnlyWhereItWentTo) {
  auto r = run("LINE\n1,1\n9,1\n\nMOVE\nL\n\n0,0\n0,5\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  Image image;
  ASSERT_TRUE(read_png(png_, &image)) << r.out;
  EXPECT_TRUE(segment_shown(image, 1, 6, 9, 6));
  EXPECT_TRUE(segment_absent(image, 1, 1, 9, 1));
}

}  // namespace
}  // namespace tracery
