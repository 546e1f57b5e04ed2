#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "support/run_program.h"
#include "support/screen_image.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::run_program;
using testing::ScreenImage;

// A new drawing on a 240 x 180 screen shows its limits (0,0)-(12,9) whole: 20 pixels a unit,
// the origin at the lower left pixel.
constexpr int kWidth = 240, kHeight = 180;
constexpr double kScale = 20.0;

struct Pixel {
  int x, y;
};
Pixel pixel_of(double u, double v) {
  return {static_cast<int>(std::lround(u * kScale)), kHeight - 1 - static_cast<int>(std::lround(v * kScale))};
}

class ScreenOverlaysRun : public testing::TraceryTest {
 protected:
  // Runs the script (then QUIT without saving) and reads the graphics area of the screen.
  ScreenImage run(const std::string& script, std::string* out = nullptr) {
    const std::string png = tempPath("screen.png");
    auto result = run_program({TRACERY_PROGRAM, "--raster"}, script + "QUIT\nN\n",
                              {"TRACERY_CONFIG_DIR=" + tempDir(),
                               "TRACERY_SCREEN_SIZE=" + std::to_string(kWidth) + "x" + std::to_string(kHeight),
                               "TRACERY_SCREEN_PNG=" + png});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    if (out) *out = result.out;
    ScreenImage image;
    EXPECT_TRUE(testing::read_png(png, &image)) << result.out;
    return image;
  }
};

// The dots of a grid of the spacings from the origin over the limits.
std::vector<std::pair<double, double>> lattice(double sx, double sy) {
  std::vector<std::pair<double, double>> dots;
  for (int j = 0; j * sy <= 9.0 + 1e-9; ++j)
    for (int i = 0; i * sx <= 12.0 + 1e-9; ++i) dots.emplace_back(i * sx, j * sy);
  return dots;
}

TEST_F(ScreenOverlaysRun, TheGridShowsItsDotsWhereTheSpacingPutsThem) {
  struct Case {
    const char* what;
    std::string script;
    double sx, sy;
  };
  const Case cases[] = {
      {"a spacing", "GRID\n1\n", 1.0, 1.0},
      {"unequal spacings", "GRID\nA\n2\n1.5\n", 2.0, 1.5},
      {"the snap spacing it follows, changed after it was drawn", "GRID\n1\nGRID\nS\nSNAP\n3\n", 3.0, 3.0},
      {"the grid key after the grid was switched off", "GRID\nOFF\n\x07", 1.0, 1.0},
  };
  for (const Case& c : cases) {
    const ScreenImage image = run(c.script);
    ASSERT_EQ(image.width, kWidth) << c.what;
    const auto dots = lattice(c.sx, c.sy);
    for (const auto& [u, v] : dots) {
      const Pixel p = pixel_of(u, v);
      EXPECT_TRUE(image.litNear(p.x, p.y)) << c.what << ": dot " << u << "," << v;
    }
    // Half a spacing off the dots is dark, and nothing but the dots is drawn (the limits bound
    // the grid).
    const Pixel between = pixel_of(c.sx / 2, c.sy / 2);
    EXPECT_FALSE(image.litNear(between.x, between.y)) << c.what;
    EXPECT_EQ(image.litCount(), static_cast<int>(dots.size())) << c.what;
  }
}

TEST_F(ScreenOverlaysRun, AGridTooDenseOrTakenAwayShowsNoDots) {
  struct Case {
    const char* what;
    std::string script;
    const char* message;  // nullptr: none
  };
  const Case cases[] = {
      {"dots closer than three pixels", "GRID\n0.1\n", "The grid is too dense to show."},
      {"dots too close in one direction", "GRID\nA\n12\n0.1\n", "The grid is too dense to show."},
      {"spacings over a hundredfold apart", "GRID\nA\n20\n0.16\n", "The grid spacings are too unequal to show."},
      {"switched off", "GRID\n1\nGRID\nOFF\n", nullptr},
      {"switched off by the grid key", "GRID\n1\n\x07", nullptr},
  };
  for (const Case& c : cases) {
    std::string out;
    const ScreenImage image = run(c.script, &out);
    EXPECT_EQ(image.litCount(), 0) << c.what;
    if (c.message) {
      EXPECT_NE(out.find(c.message), std::string::npos) << c.what << "\n" << out;
    }
  }
  // The message is shown once for the view's size, not at every redraw.
  std::string out;
  run("GRID\n0.1\nREDRAW\nREDRAW\n", &out);
  const std::string message = "The grid is too dense to show.";
  EXPECT_EQ(out.find(message), out.rfind(message)) << out;
}

// The isometric snap style turns a grid that follows the snap into the isometric lattice: rows
// half the spacing apart, columns the row spacing times the square root of 3, every other row
// shifted by half a column.
TEST_F(ScreenOverlaysRun, AnIsometricGridShiftsEveryOtherRowByHalfAColumn) {
  const ScreenImage image = run("GRID\nS\nSNAP\nS\nI\n1\n");
  const double row = 0.5, column = 0.5 * std::sqrt(3.0);
  int dots = 0;
  for (int j = 0; j * row <= 9.0 + 1e-9; ++j) {
    const double shift = (j % 2) ? column / 2 : 0.0;
    for (int i = 0; shift + i * column <= 12.0 + 1e-9; ++i, ++dots) {
      const Pixel p = pixel_of(shift + i * column, j * row);
      EXPECT_TRUE(image.litNear(p.x, p.y)) << "row " << j << " dot " << i;
      // Where the other rows have their dots, this one has none.
      const Pixel q = pixel_of(column / 2 - shift + i * column, j * row);
      EXPECT_FALSE(image.lit(q.x, q.y)) << "row " << j << " between dots " << i;
    }
  }
  EXPECT_EQ(image.litCount(), dots);
}

// The axis indicator: 0.9 units (a tenth of the window's height) long, in the lower-left corner
// 0.27 units in, or at the coordinate system's origin; its X stroke runs the icon's length to
// the right, its Y stroke up.
TEST_F(ScreenOverlaysRun, TheAxisIndicatorStandsInTheCornerOrAtTheOrigin) {
  struct Case {
    const char* what;
    std::string script;
    double u, v;  // the icon's origin; u < 0: no icon
  };
  const Case cases[] = {
      {"switched on", "UCSICON\nON\n", 0.27, 0.27},
      {"at the origin where it fits", "UCS\nO\n3,2\nUCSICON\nOR\nUCSICON\nON\n", 3.0, 2.0},
      {"in the corner while the origin lies outside the view", "UCSICON\nOR\nUCSICON\nON\nUCS\nO\n30,2\n", 0.27, 0.27},
      {"following the coordinate system as it moves", "UCSICON\nON\nUCSICON\nOR\nUCS\nO\n5,4\n", 5.0, 4.0},
      {"switched off again", "UCSICON\nON\nUCSICON\nOFF\n", -1, 0},
  };
  for (const Case& c : cases) {
    const ScreenImage image = run(c.script);
    if (c.u < 0) {
      EXPECT_EQ(image.litCount(), 0) << c.what;
      continue;
    }
    for (double t : {0.1, 0.45, 0.8}) {
      const Pixel along_x = pixel_of(c.u + t, c.v), along_y = pixel_of(c.u, c.v + t);
      EXPECT_TRUE(image.litNear(along_x.x, along_x.y)) << c.what << ": X stroke at " << t;
      EXPECT_TRUE(image.litNear(along_y.x, along_y.y)) << c.what << ": Y stroke at " << t;
    }
    // Nothing beyond the icon's reach.
    int outside = 0;
    const Pixel low = pixel_of(c.u - 0.2, c.v - 0.2), high = pixel_of(c.u + 1.2, c.v + 1.2);
    for (int y = 0; y < image.height; ++y)
      for (int x = 0; x < image.width; ++x)
        if (image.lit(x, y) && (x < low.x || x > high.x || y > low.y || y < high.y)) ++outside;
    EXPECT_EQ(outside, 0) << c.what;
  }
}

}  // namespace
}  // namespace tracery
