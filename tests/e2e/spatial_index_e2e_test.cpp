// REGEN and the views' replays walk the spatial index with each view's box: what a zoomed-in
// view shows must be exactly the part of the drawing inside it, before and after entities are
// erased, restored, moved and put back by an undo.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/screen_image.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using testing::run_program;

constexpr int kWidth = 240;
constexpr int kHeight = 120;
constexpr double kAspect = static_cast<double>(kWidth) / kHeight;

using testing::read_png;
using Image = testing::ScreenImage;

struct Segment {
  double x1, y1, x2, y2;
};

// A view by its height and centre.
struct View {
  double height, cx, cy;
  double left() const { return cx - height * kAspect / 2.0; }
  double lower() const { return cy - height / 2.0; }
  double scale() const { return kHeight / height; }
  // Pixel coordinates (continuous, y downwards) of a drawing point.
  void pixel(double x, double y, double* px, double* py) const {
    *px = (x - left()) * scale();
    *py = kHeight - (y - lower()) * scale();
  }
};

double distance_to_segment(double px, double py, double ax, double ay, double bx, double by) {
  const double dx = bx - ax, dy = by - ay;
  const double length2 = dx * dx + dy * dy;
  double t = length2 > 0.0 ? ((px - ax) * dx + (py - ay) * dy) / length2 : 0.0;
  t = t < 0.0 ? 0.0 : t > 1.0 ? 1.0 : t;
  return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

// Exactly the segments: every sample of a segment inside the screen is lit, and every lit pixel
// lies on one of them.
::testing::AssertionResult shows_exactly(const Image& image, const View& view, const std::vector<Segment>& segments) {
  if (image.width != kWidth || image.height != kHeight) return ::testing::AssertionFailure() << "no screen image";
  std::vector<Segment> in_pixels;
  for (const Segment& s : segments) {
    Segment p;
    view.pixel(s.x1, s.y1, &p.x1, &p.y1);
    view.pixel(s.x2, s.y2, &p.x2, &p.y2);
    in_pixels.push_back(p);
    for (int k = 0; k <= 200; ++k) {
      const double t = k / 200.0;
      const double x = p.x1 + (p.x2 - p.x1) * t, y = p.y1 + (p.y2 - p.y1) * t;
      if (x < 2.0 || y < 2.0 || x > kWidth - 2.0 || y > kHeight - 2.0) continue;
      if (!image.litNear(static_cast<int>(x), static_cast<int>(y)))
        return ::testing::AssertionFailure() << "segment " << s.x1 << "," << s.y1 << " - " << s.x2 << "," << s.y2
                                             << " is dark at pixel " << x << "," << y;
    }
  }
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      if (!image.lit(x, y)) continue;
      bool near = false;
      for (const Segment& p : in_pixels) {
        if (distance_to_segment(x + 0.5, y + 0.5, p.x1, p.y1, p.x2, p.y2) <= 1.8) {
          near = true;
          break;
        }
      }
      if (!near) return ::testing::AssertionFailure() << "pixel " << x << "," << y << " is lit off every segment";
    }
  }
  return ::testing::AssertionSuccess();
}

// A grid of short lines over the limits, a diagonal across all of them and one line far away
// (so that the index covers a much larger area than the zoomed view).
std::vector<Segment> grid_drawing() {
  std::vector<Segment> lines;
  for (int y = 1; y <= 8; ++y) lines.push_back({0.5, double(y), 11.5, double(y)});
  for (int x = 1; x <= 11; x += 2) lines.push_back({double(x), 0.5, double(x), 8.5});
  lines.push_back({0.0, 0.0, 12.0, 9.0});
  lines.push_back({40.0, 40.0, 41.0, 41.0});
  return lines;
}

std::string line_script(const std::vector<Segment>& lines) {
  std::ostringstream out;
  for (const Segment& s : lines) out << "LINE\n" << s.x1 << "," << s.y1 << "\n" << s.x2 << "," << s.y2 << "\n\n";
  return out.str();
}

// The window (2,2)-(5,3.5) at aspect 2: height 1.5 around (3.5, 2.75).
constexpr View kZoomed{1.5, 3.5, 2.75};
const char* kZoomIn = "ZOOM\nW\n2,2\n5,3.5\n";

class SpatialIndexRun : public testing::TraceryTest {
 protected:
  testing::ProgramResult run(const std::string& script) {
    png_ = tempPath("screen.png");
    std::remove(png_.c_str());
    return run_program({TRACERY_PROGRAM, "--raster"}, script,
                       {"TRACERY_CONFIG_DIR=" + tempDir(),
                        "TRACERY_SCREEN_SIZE=" + std::to_string(kWidth) + "x" + std::to_string(kHeight),
                        "TRACERY_SCREEN_PNG=" + png_});
  }
  Image screen() const {
    Image image;
    EXPECT_TRUE(read_png(png_, &image));
    return image;
  }
  std::string png_;
};

TEST_F(SpatialIndexRun, ZoomedInRegenerationDrawsExactlyWhatIsVisible) {
  const std::vector<Segment> lines = grid_drawing();
  // Zoomed in, regenerated, redrawn; and regenerated again after a zoom back out and in.
  for (const char* after : {"REGEN\n", "REGEN\nREDRAW\n", "ZOOM\nA\nREGEN\nZOOM\nW\n2,2\n5,3.5\nREGEN\n"}) {
    auto r = run(line_script(lines) + kZoomIn + after + "QUIT\nN\n");
    ASSERT_EQ(r.exit_code, 0) << after << r.out << r.err;
    EXPECT_TRUE(shows_exactly(screen(), kZoomed, lines)) << after << r.out;
  }
  // The whole drawing: the far line stretches the index far beyond the limits.
  auto r = run(line_script(lines) + "ZOOM\nW\n0,0\n84,42\nREGEN\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(shows_exactly(screen(), View{42.0, 42.0, 21.0}, lines)) << r.out;
}

TEST_F(SpatialIndexRun, EraseRestoreMoveAndUndoKeepTheIndexRight) {
  const std::vector<Segment> lines = grid_drawing();
  // Index 1 is the line y = 2 (picked at 4,2), index 2 the line y = 3 (picked at 2.5,3).
  std::vector<Segment> without_y2 = lines;
  without_y2.erase(without_y2.begin() + 1);
  std::vector<Segment> y3_moved = lines;
  y3_moved[2] = {0.5, 2.5, 11.5, 2.5};
  std::vector<Segment> y3_moved_out = lines;
  y3_moved_out[2] = {30.5, 33.0, 41.5, 33.0};
  struct Case {
    const char* script;
    const std::vector<Segment>* shown;
  } cases[] = {
      {"ERASE\n4,2\n\nREGEN\n", &without_y2},
      {"ERASE\n4,2\n\nUNERASE\nREGEN\n", &lines},
      {"ERASE\n4,2\n\nU\nREGEN\n", &lines},
      {"ERASE\n4,2\n\nU\nREDO\nREGEN\n", &without_y2},
      {"MOVE\n2.5,3\n\n0,0\n0,-0.5\nREGEN\n", &y3_moved},
      {"MOVE\n2.5,3\n\n0,0\n0,-0.5\nU\nREGEN\n", &lines},
      // Moved out of the view (and out of the index's frame), then back by the undo.
      {"MOVE\n2.5,3\n\n0,0\n30,30\nREGEN\n", &y3_moved_out},
      {"MOVE\n2.5,3\n\n0,0\n30,30\nU\nREDRAW\n", &lines},
      // Without REGEN: the replay of the views walks the index as the edits left it.
      {"MOVE\n2.5,3\n\n0,0\n0,-0.5\nREDRAW\n", &y3_moved},
      {"ERASE\n4,2\n\nREDRAW\n", &without_y2},
  };
  for (const Case& c : cases) {
    auto r = run(line_script(lines) + kZoomIn + c.script + "QUIT\nN\n");
    ASSERT_EQ(r.exit_code, 0) << c.script << r.out << r.err;
    EXPECT_TRUE(shows_exactly(screen(), kZoomed, *c.shown)) << c.script << r.out;
  }
}

TEST_F(SpatialIndexRun, APolylineIsFiledWholeAndDrawnWithItsVertices) {
  // Its segments, a line beside it, and the same after each way of drawing the views again;
  // a polyline moved and undone too.
  const std::vector<Segment> shown = {{1, 1, 6, 1}, {6, 1, 6, 4}, {6, 4, 2, 6}, {8, 2, 11, 2}};
  const std::string drawing = "POLYLINE\n1,1\n6,1\n6,4\n2,6\n\nLINE\n8,2\n11,2\n\n";
  for (const char* after : {"", "REGEN\n", "REDRAW\n", "ZOOM\nA\nREGEN\n", "MOVE\n3,1\n\n0,0\n0,1\nU\nREGEN\n"}) {
    auto r = run(drawing + after + "QUIT\nN\n");
    ASSERT_EQ(r.exit_code, 0) << after << r.out << r.err;
    EXPECT_TRUE(r.err.empty()) << after << r.err;
    EXPECT_TRUE(shows_exactly(screen(), View{9.0, 9.0, 4.5}, shown)) << after << r.out;
  }
}

}  // namespace
}  // namespace tracery
