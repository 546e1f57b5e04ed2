#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/raster_run.h"

namespace tracery {
namespace {


constexpr int kWidth = testing::kRasterWidth;
constexpr int kHeight = testing::kRasterHeight;

// One text of the entity listing: position, height, rotation (degrees), width factor, the two
// justification modes, the measured box about the position and the text.
struct Listed {
  double x, y, z, height, rotation, width;
  int horizontal, vertical;
  double left, bottom, right, top;
  std::string text;
};

bool parse_text(const std::string& line, Listed* out) {
  std::string copy = line;
  std::istringstream in(copy);
  int type = 0;
  if (!(in >> type) || type != 7) return false;
  std::string point, modes, low, high;
  in >> point >> out->height >> out->rotation >> out->width >> modes >> low >> high;
  if (std::sscanf(point.c_str(), "%lf,%lf,%lf", &out->x, &out->y, &out->z) != 3) return false;
  if (std::sscanf(modes.c_str(), "%d,%d", &out->horizontal, &out->vertical) != 2) return false;
  if (std::sscanf(low.c_str(), "%lf,%lf", &out->left, &out->bottom) != 2) return false;
  if (std::sscanf(high.c_str(), "%lf,%lf", &out->right, &out->top) != 2) return false;
  std::getline(in, out->text);
  if (!out->text.empty() && out->text[0] == ' ') out->text.erase(0, 1);
  return true;
}

using testing::read_png;
using Image = testing::ScreenImage;

// The view of a new drawing: its limits (0,0)-(12,9) fitted to the screen from its lower left
// corner. Pixel centre to drawing point.
constexpr double kUnitsPerPixel = 9.0 / kHeight;
void pixel_to_drawing(int px, int py, double* x, double* y) {
  *x = (px + 0.5) * kUnitsPerPixel;
  *y = (kHeight - 1 - py + 0.5) * kUnitsPerPixel;
}

// 1 when the drawing point lies in the text's measured box (turned about its position), widened
// by the margin on every side.
bool inside_box(const Listed& t, double x, double y, double margin) {
  const double r = t.rotation * M_PI / 180.0;
  const double dx = x - t.x, dy = y - t.y;
  const double u = dx * std::cos(r) + dy * std::sin(r);
  const double v = -dx * std::sin(r) + dy * std::cos(r);
  return u >= t.left - margin && u <= t.right + margin && v >= t.bottom - margin && v <= t.top + margin;
}

class TextRun : public testing::RasterRun {
 protected:
  std::vector<Listed> texts() const {
    std::ifstream in(listing_);
    std::vector<Listed> out;
    for (std::string line; std::getline(in, line);) {
      Listed t{};
      if (parse_text(line, &t)) out.push_back(t);
    }
    return out;
  }
  static bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }
};

TEST_F(TextRun, TextsArePlacedByTheirAnswersAndContinueBelowTheLastOne) {
  auto r = run("TEXT\n1,7\n0.8\n0\nHello there\n"  // start point, height, rotation, string
               "TEXT\n\nSecond\n"                   // one line below
               "TEXT\n\n\nTEXT\n\nFourth\n"          // an empty string moves one line further down
               "TEXT\nS\nNOSUCH\n\nA\n1,1\n9,3\nAligned\n"  // a bad style name, then aligned text
               "TEXT\nJ\nF\n2,4\n10,4\n0.5\nFitted\n"
               "TEXT\nBR\n11,8\n0.4\n0\nRight\n"
               "QUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "There is no text style of that name that texts can use.")) << r.out;
  const auto t = texts();
  ASSERT_EQ(t.size(), 6u) << r.out;
  const double line = 0.8 * 5.0 / 3.0;
  EXPECT_EQ(t[0].text, "Hello there");
  EXPECT_NEAR(t[0].x, 1.0, 1e-5);
  EXPECT_NEAR(t[0].y, 7.0, 1e-5);
  EXPECT_NEAR(t[0].height, 0.8, 1e-5);
  EXPECT_NEAR(t[0].rotation, 0.0, 1e-5);
  EXPECT_EQ(t[1].text, "Second");
  EXPECT_NEAR(t[1].y, 7.0 - line, 1e-5);
  EXPECT_NEAR(t[1].height, 0.8, 1e-5);
  EXPECT_EQ(t[2].text, "Fourth");
  EXPECT_NEAR(t[2].y, 7.0 - 3 * line, 1e-5);
  // Aligned and fitted texts measure to the distance between their points.
  EXPECT_EQ(t[3].text, "Aligned");
  EXPECT_EQ(t[3].horizontal, 3);
  EXPECT_NEAR(t[3].rotation, std::atan2(2.0, 8.0) * 180.0 / M_PI, 1e-4);
  EXPECT_NEAR(t[3].right - t[3].left, std::hypot(8.0, 2.0), 1e-4);
  EXPECT_EQ(t[4].text, "Fitted");
  EXPECT_EQ(t[4].horizontal, 5);
  EXPECT_NEAR(t[4].height, 0.5, 1e-5);
  EXPECT_NEAR(t[4].right - t[4].left, 8.0, 1e-4);
  // Bottom right: the box's lower right corner area lies at the point.
  EXPECT_EQ(t[5].horizontal, 2);
  EXPECT_EQ(t[5].vertical, 1);
  EXPECT_NEAR(t[5].x + t[5].right, 11.0, 1e-4);
  EXPECT_NEAR(t[5].y, 8.0 + 0.3 * 0.4, 1e-4);
  EXPECT_EQ(r.err, "");
}

TEST_F(TextRun, TheStrokesOfEachTextLandInsideItsMeasuredBoxOnTheScreen) {
  // As drawn when each text is made, and as regeneration draws them again.
  for (const char* after : {"", "REGEN\n"}) {
    SCOPED_TRACE(after);
    auto r = run(std::string("TEXT\n1,6\n1\n0\nHELLO\nTEXT\n6,1\n0.8\n20\nWorld\nTEXT\nA\n1,3.5\n5,3.5\nFit me\n") +
                 after + "QUIT\nN\n");
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    const auto t = texts();
    ASSERT_EQ(t.size(), 3u) << r.out;
    Image image;
    ASSERT_TRUE(read_png(png_, &image)) << r.out;
    ASSERT_EQ(image.width, kWidth);
    std::vector<int> inside(t.size(), 0);
    int outside = 0;
    const double margin = 1.5 * kUnitsPerPixel;  // rounding of the pixel mapping
    for (int py = 0; py < image.height; ++py)
      for (int px = 0; px < image.width; ++px) {
        if (!image.lit(px, py)) continue;
        double x, y;
        pixel_to_drawing(px, py, &x, &y);
        bool found = false;
        for (size_t i = 0; i < t.size(); ++i)
          if (inside_box(t[i], x, y, margin)) {
            ++inside[i];
            found = true;
          }
        if (!found) ++outside;
      }
    EXPECT_EQ(outside, 0);
    // Every text is drawn in strokes: a good part of its box, but far from all of it, is lit.
    for (size_t i = 0; i < t.size(); ++i) {
      const double box_pixels = (t[i].right - t[i].left) * (t[i].top - t[i].bottom) / (kUnitsPerPixel * kUnitsPerPixel);
      EXPECT_GT(inside[i], 20) << t[i].text;
      EXPECT_LT(inside[i], box_pixels * 0.7) << t[i].text;
    }
  }
}

}  // namespace
}  // namespace tracery
