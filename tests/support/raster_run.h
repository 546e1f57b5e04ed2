#pragma once
// End-to-end runs of the program on the raster driver at 240 x 120 pixels, with the screen
// written as a PNG and the entities listed at exit, and the checks of where a new drawing's
// default view puts a segment.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/screen_image.h"
#include "support/tracery_test.h"

namespace tracery::testing {

inline constexpr int kRasterWidth = 240;
inline constexpr int kRasterHeight = 120;

// The view of a new drawing: its limits (0,0)-(12,9) fitted to the screen with their lower left
// corner at the screen's lower left corner. The pixel of a drawing point, y downwards.
inline void default_view_pixel(double x, double y, int* px, int* py) {
  const double aspect = static_cast<double>(kRasterWidth) / kRasterHeight;
  const double height = std::max(12.0 / aspect, 9.0);
  *px = static_cast<int>(std::floor(x * kRasterHeight / height));
  *py = kRasterHeight - 1 - static_cast<int>(std::floor(y * kRasterHeight / height));
}

// Every sample of the segment is lit (within a pixel).
inline ::testing::AssertionResult segment_shown(const ScreenImage& image, double x1, double y1, double x2,
                                                double y2) {
  for (int k = 0; k <= 20; ++k) {
    const double t = k / 20.0;
    int px, py;
    default_view_pixel(x1 + (x2 - x1) * t, y1 + (y2 - y1) * t, &px, &py);
    if (!image.litNear(px, py))
      return ::testing::AssertionFailure() << "pixel " << px << "," << py << " of the segment is dark";
  }
  return ::testing::AssertionSuccess();
}

// No sample of the segment (away from its ends) is lit.
inline ::testing::AssertionResult segment_absent(const ScreenImage& image, double x1, double y1, double x2,
                                                 double y2) {
  for (int k = 3; k <= 17; ++k) {
    const double t = k / 20.0;
    int px, py;
    default_view_pixel(x1 + (x2 - x1) * t, y1 + (y2 - y1) * t, &px, &py);
    if (image.lit(px, py)) return ::testing::AssertionFailure() << "pixel " << px << "," << py << " is lit";
  }
  return ::testing::AssertionSuccess();
}

// Runs the program on the raster driver with a script on standard input; png_ and listing_ name
// the screen picture and the entity listing it leaves.
class RasterRun : public TraceryTest {
 protected:
  ProgramResult run(const std::string& script) {
    png_ = tempPath("screen.png");
    listing_ = tempPath("entities.txt");
    return run_program({TRACERY_PROGRAM, "--raster"}, script,
                       {"TRACERY_CONFIG_DIR=" + tempDir(),
                        "TRACERY_SCREEN_SIZE=" + std::to_string(kRasterWidth) + "x" + std::to_string(kRasterHeight),
                        "TRACERY_SCREEN_PNG=" + png_, "TRACERY_ENTITY_LISTING=" + listing_});
  }
  // The listing's lines.
  std::vector<std::string> entities() const {
    std::ifstream in(listing_);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  std::string png_;
  std::string listing_;
};

}  // namespace tracery::testing
