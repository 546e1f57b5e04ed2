// A polyline with widths and an arc segment is on the screen as REGEN draws it as soon as the
// command ends: its arc as an arc, its first segment at its width, its closing segment drawn.
#include <gtest/gtest.h>

#include <string>

#include "support/run_program.h"
#include "support/screen_image.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::read_png;
using testing::run_program;
using testing::ScreenImage;
using testing::TraceryTest;

// The view -10,-10 - 150,110 on 320 x 240 pixels: 2 pixels a drawing unit.
constexpr int kWidth = 320, kHeight = 240;
const char kDrawing[] =
    "ZOOM\nW\n-10,-10\n150,110\n"
    "POLYLINE\n0,0\nW\n2\n2\n100,0\nA\n100,50\nL\n0,50\nC\n";

int pixel_x(double x) { return static_cast<int>((x + 10.0) * 2.0); }
int pixel_y(double y) { return kHeight - 1 - static_cast<int>((y + 10.0) * 2.0); }

class WidePolylineScreenRun : public TraceryTest {
 protected:
  ScreenImage picture(const std::string& script, const std::string& name) {
    const std::string png = tempPath(name + ".png");
    auto r = run_program({TRACERY_PROGRAM, "--raster"}, std::string(kDrawing) + script + "QUIT\nN\n",
                         {"TRACERY_CONFIG_DIR=" + tempDir(),
                          "TRACERY_SCREEN_SIZE=" + std::to_string(kWidth) + "x" + std::to_string(kHeight),
                          "TRACERY_SCREEN_PNG=" + png});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    ScreenImage image;
    EXPECT_TRUE(read_png(png, &image)) << r.out;
    return image;
  }
  // Lit pixels of the column at x between the rows of y_low and y_high.
  static int lit_in_column(const ScreenImage& image, double x, double y_low, double y_high) {
    int n = 0;
    for (int row = pixel_y(y_high); row <= pixel_y(y_low); ++row) n += image.lit(pixel_x(x), row);
    return n;
  }
};

TEST_F(WidePolylineScreenRun, ThePictureAfterTheCommandIsThePictureAfterRegen) {
  const ScreenImage drawn = picture("", "drawn");
  const ScreenImage regenerated = picture("REGEN\n", "regenerated");
  ASSERT_EQ(drawn.width, kWidth);
  ASSERT_EQ(regenerated.width, kWidth);
  EXPECT_GT(drawn.litCount(), 0);
  EXPECT_EQ(drawn.rgb, regenerated.rgb);

  // What the picture holds, checked on the drawn one: the arc bulges out to x = 125, its chord at
  // x = 100 is dark; the closing segment along x = 0 is there; the first segment is a band of
  // width 2 (4 pixels), not a hairline.
  const struct {
    const char* what;
    double x, y;
    bool lit;
  } points[] = {
      {"arc at its far side", 125.0, 25.0, true},
      {"chord of the arc", 100.0, 25.0, false},
      {"closing segment", 0.0, 25.0, true},
      {"top segment", 50.0, 50.0, true},
      {"inside", 50.0, 25.0, false},
  };
  for (const auto& p : points) EXPECT_EQ(drawn.litNear(pixel_x(p.x), pixel_y(p.y)), p.lit) << p.what;
  EXPECT_GE(lit_in_column(drawn, 50.0, -2.0, 2.0), 3);
}

}  // namespace
}  // namespace tracery
