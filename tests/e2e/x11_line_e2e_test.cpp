#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/tracery_test.h"
#include "support/virtual_display.h"
#include "support/window_capture.h"
#include "support/x11_program_window.h"

namespace tracery {
namespace {

using namespace testing;

class X11LineRun : public X11ProgramRun {};

TEST_F(X11LineRun, PointerPicksDrawTheRubberBandAndTheLineInTheWindow) {
  ProgramWindow program;
  ASSERT_TRUE(program.start(display_.name(), tempDir()));
  const Window window = waitForProgramWindow();
  ASSERT_NE(window, 0u) << program.output();
  const std::string w = std::to_string(window);
  int ax, ay, bx, by, cx, cy;
  drawing_to_pixel(1, 1, &ax, &ay);
  drawing_to_pixel(9, 8, &bx, &by);
  drawing_to_pixel(11, 2, &cx, &cy);
  // Without a window manager the keys go to the window under the pointer.
  ASSERT_EQ(xdotool("mousemove --window " + w + " 5 5"), 0);
  ASSERT_EQ(xdotool("type LINE"), 0);
  ASSERT_EQ(xdotool("key Return"), 0);
  ASSERT_EQ(xdotool("mousemove --window " + w + " " + std::to_string(ax) + " " + std::to_string(ay)), 0);
  ASSERT_EQ(xdotool("click 1"), 0);
  // The rubber band follows the pointer from the first point.
  ASSERT_EQ(xdotool("mousemove --window " + w + " " + std::to_string(bx) + " " + std::to_string(by)), 0);
  EXPECT_TRUE(waitFor(window, [&](const std::vector<bool>& lit) { return lit_samples(lit, ax, ay, bx, by) == kAllSamples; }))
      << "no rubber band " << program.output();
  ASSERT_EQ(xdotool("click 1"), 0);
  // The segment stays; the band now runs from its end to the pointer.
  ASSERT_EQ(xdotool("mousemove --window " + w + " " + std::to_string(cx) + " " + std::to_string(cy)), 0);
  EXPECT_TRUE(waitFor(window, [&](const std::vector<bool>& lit) {
    return lit_samples(lit, ax, ay, bx, by) == kAllSamples && lit_samples(lit, bx, by, cx, cy) == kAllSamples;
  })) << program.output();
  // Ending the command takes the band away exactly once: it does not come back.
  ASSERT_EQ(xdotool("key Return"), 0);
  EXPECT_TRUE(waitFor(window, [&](const std::vector<bool>& lit) {
    return lit_samples(lit, ax, ay, bx, by) == kAllSamples && lit_samples(lit, bx, by, cx, cy) == 0;
  })) << program.output();
  usleep(200000);
  const std::vector<bool> after = grab_graphics(other_, window);
  EXPECT_EQ(lit_samples(after, bx, by, cx, cy), 0);
  EXPECT_EQ(lit_samples(after, ax, ay, bx, by), kAllSamples);
  // The prompt line showed the command's prompts; the drawing holds the one picked segment.
  ASSERT_EQ(xdotool("type QUIT"), 0);
  ASSERT_EQ(xdotool("key Return"), 0);
  ASSERT_EQ(xdotool("type N"), 0);
  ASSERT_EQ(xdotool("key Return"), 0);
  EXPECT_EQ(program.waitForExit(10000), 0) << program.output();
  EXPECT_NE(program.output().find("To point:"), std::string::npos) << program.output();
  double x1, y1, z1, x2, y2, z2;
  int type = 0;
  const std::string listing = program.listing();
  ASSERT_EQ(std::sscanf(listing.c_str(), "%d %lf,%lf,%lf %lf,%lf,%lf", &type, &x1, &y1, &z1, &x2, &y2, &z2), 7)
      << listing << program.output();
  EXPECT_EQ(listing.find('\n'), listing.size() - 1) << listing;  // one entity
  EXPECT_EQ(type, 1);
  // The picked points are the drawing points under the pixels (within a pixel).
  const double tolerance = 1.5 * units_per_pixel();
  EXPECT_NEAR(x1, 1.0, tolerance);
  EXPECT_NEAR(y1, 1.0, tolerance);
  EXPECT_NEAR(x2, 9.0, tolerance);
  EXPECT_NEAR(y2, 8.0, tolerance);
  EXPECT_EQ(z1, 0.0);
  EXPECT_EQ(z2, 0.0);
}

}  // namespace
}  // namespace tracery

namespace tracery {
namespace {

// The pixel of a display point on the view box's screen over the limits (0,0)-(12,9): the
// display range is the limits with a margin of a tenth of its height on every side.
void view_box_pixel(double x, double y, int* px, int* py) {
  const double left = -1.8, lower = -0.9, height = 10.8;
  *px = static_cast<int>(std::floor((x - left) * kHeight / height));
  *py = kHeight - 1 - static_cast<int>(std::floor((y - lower) * kHeight / height));
}
// The pixel of a drawing point in a view (height, centre) of the window.
void view_pixel(double h, double cx, double cy, double x, double y, int* px, int* py) {
  const double aspect = static_cast<double>(kWidth) / kHeight;
  *px = static_cast<int>(std::floor((x - (cx - h * aspect / 2.0)) * kHeight / h));
  *py = kHeight - 1 - static_cast<int>(std::floor((y - (cy - h / 2.0)) * kHeight / h));
}

TEST_F(X11LineRun, ZoomDynamicFollowsThePointerAndShowsTheAcceptedBox) {
  ProgramWindow program;
  ASSERT_TRUE(program.start(display_.name(), tempDir()));
  const Window window = waitForProgramWindow();
  ASSERT_NE(window, 0u) << program.output();
  const std::string w = std::to_string(window);
  auto move_to = [&](int x, int y) {
    return xdotool("mousemove --window " + w + " " + std::to_string(x) + " " + std::to_string(y));
  };
  ASSERT_EQ(move_to(5, 5), 0);
  for (const char* line : {"LINE", "1,1", "5,3", "", "LINE", "8,6", "11,6", ""}) ASSERT_TRUE(typeLine(line));
  ASSERT_TRUE(typeLine("ZOOM"));
  ASSERT_TRUE(typeLine("D"));
  // The reduced picture: the first line at the box screen's scale.
  int ax, ay, bx, by;
  view_box_pixel(1, 1, &ax, &ay);
  view_box_pixel(5, 3, &bx, &by);
  EXPECT_TRUE(waitFor(window, [&](const std::vector<bool>& lit) { return lit_samples(lit, ax, ay, bx, by) == kAllSamples; }))
      << "no reduced picture " << program.output();
  // Pan the box to (10, 5), switch to sizing with a click, pull the right edge to x 13, accept.
  int px, py;
  view_box_pixel(10, 5, &px, &py);
  ASSERT_EQ(move_to(px, py), 0);
  usleep(100000);
  ASSERT_EQ(xdotool("click 1"), 0);
  usleep(100000);
  view_box_pixel(13, 5, &px, &py);
  ASSERT_EQ(move_to(px, py), 0);
  usleep(100000);
  ASSERT_EQ(xdotool("key Return"), 0);
  // The box (1,2)-(13,8) is the new view: height 6 around (7, 5); the second line fills its
  // middle, and the reduced picture is gone.
  view_pixel(6, 7, 5, 8, 6, &ax, &ay);
  view_pixel(6, 7, 5, 11, 6, &bx, &by);
  int ox, oy, qx, qy;
  view_box_pixel(1, 1, &ox, &oy);
  view_box_pixel(5, 3, &qx, &qy);
  EXPECT_TRUE(waitFor(window, [&](const std::vector<bool>& lit) {
    return lit_samples(lit, ax, ay, bx, by) == kAllSamples && lit_samples(lit, ox, oy, qx, qy) < kAllSamples / 2;
  })) << program.output();
  ASSERT_TRUE(typeLine("QUIT"));
  ASSERT_TRUE(typeLine("N"));
  EXPECT_EQ(program.waitForExit(10000), 0) << program.output();
}

TEST_F(X11LineRun, MoveDragsTheSelectionWithThePointer) {
  ProgramWindow program;
  ASSERT_TRUE(program.start(display_.name(), tempDir()));
  const Window window = waitForProgramWindow();
  ASSERT_NE(window, 0u) << program.output();
  const std::string w = std::to_string(window);
  auto move_to = [&](int x, int y) {
    return xdotool("mousemove --window " + w + " " + std::to_string(x) + " " + std::to_string(y));
  };
  ASSERT_EQ(move_to(5, 5), 0);
  for (const char* line : {"LINE", "1,1", "5,1", "", "MOVE", "L", "", "0,0"}) ASSERT_TRUE(typeLine(line));
  // The line follows the pointer: at (2, 4) it shows from (3,5) to (7,5).
  int px, py, ax, ay, bx, by;
  drawing_to_pixel(2, 4, &px, &py);
  ASSERT_EQ(move_to(px, py), 0);
  drawing_to_pixel(3, 5, &ax, &ay);
  drawing_to_pixel(7, 5, &bx, &by);
  EXPECT_TRUE(waitFor(window, [&](const std::vector<bool>& lit) { return lit_samples(lit, ax, ay, bx, by) == kAllSamples; }))
      << "no preview " << program.output();
  // Further on, the earlier preview is gone.
  drawing_to_pixel(4, 6, &px, &py);
  ASSERT_EQ(move_to(px, py), 0);
  int cx, cy, dx, dy;
  drawing_to_pixel(5, 7, &cx, &cy);
  drawing_to_pixel(9, 7, &dx, &dy);
  EXPECT_TRUE(waitFor(window, [&](const std::vector<bool>& lit) {
    return lit_samples(lit, cx, cy, dx, dy) == kAllSamples && lit_samples_off_cursor(lit, ax, ay, bx, by, px, py) == 0;
  })) << program.output();
  ASSERT_EQ(xdotool("click 1"), 0);
  ASSERT_TRUE(typeLine("QUIT"));
  ASSERT_TRUE(typeLine("N"));
  EXPECT_EQ(program.waitForExit(10000), 0) << program.output();
  double x1, y1, z1, x2, y2, z2;
  int type = 0;
  const std::string listing = program.listing();
  ASSERT_EQ(std::sscanf(listing.c_str(), "%d %lf,%lf,%lf %lf,%lf,%lf", &type, &x1, &y1, &z1, &x2, &y2, &z2), 7) << listing;
  const double tolerance = 1.5 * units_per_pixel();
  EXPECT_NEAR(x1, 5.0, tolerance);
  EXPECT_NEAR(y1, 7.0, tolerance);
  EXPECT_NEAR(x2 - x1, 4.0, 1e-9);
}

// Two lines crossing under the pointer: a pick with Control held cycles through them, the line
// drawn last shown first; a second pick shows the other one (the first drawn), Enter takes it,
// and ERASE erases that one only.
TEST_F(X11LineRun, ControlPickCyclesThroughCrossingLinesAndTakesTheOneShown) {
  ProgramWindow program;
  ASSERT_TRUE(program.start(display_.name(), tempDir()));
  const Window window = waitForProgramWindow();
  ASSERT_NE(window, 0u) << program.output();
  const std::string w = std::to_string(window);
  ASSERT_EQ(xdotool("mousemove --window " + w + " 5 5"), 0);
  for (const char* answer : {"LINE", "1,1", "9,7", "", "LINE", "1,7", "9,1", ""}) ASSERT_TRUE(typeLine(answer));
  int cx, cy;
  drawing_to_pixel(5, 4, &cx, &cy);
  ASSERT_TRUE(typeLine("ERASE"));
  ASSERT_EQ(xdotool("mousemove --window " + w + " " + std::to_string(cx) + " " + std::to_string(cy)), 0);
  ASSERT_EQ(xdotool("keydown ctrl click 1 keyup ctrl"), 0);
  ASSERT_EQ(xdotool("click 1"), 0);
  ASSERT_EQ(xdotool("key Return"), 0);
  ASSERT_EQ(xdotool("key Return"), 0);
  for (const char* answer : {"QUIT", "N"}) ASSERT_TRUE(typeLine(answer));
  EXPECT_EQ(program.waitForExit(10000), 0) << program.output();
  EXPECT_NE(program.output().find("Cycling ended."), std::string::npos) << program.output();
  EXPECT_EQ(program.listing(), "1 1,7,0 9,1,0\n") << program.output();
}

}  // namespace
}  // namespace tracery

namespace tracery {
namespace {

// The samples of a circle (drawing units) that are lit, of 24 (a small circle is drawn with few
// chords: samples between their ends may lie a pixel or two inside).
int lit_circle_samples(const std::vector<bool>& lit, double cx, double cy, double r) {
  int n = 0;
  for (int k = 0; k < 24; ++k) {
    const double t = k * 2.0 * 3.14159265358979 / 24.0;
    int px, py;
    drawing_to_pixel(cx + r * std::cos(t), cy + r * std::sin(t), &px, &py);
    n += lit_near(lit, px, py);
  }
  return n;
}

TEST_F(X11LineRun, TheCircleOfTheDraggedRadiusFollowsThePointerAndIsMadeByTheClick) {
  ProgramWindow program;
  ASSERT_TRUE(program.start(display_.name(), tempDir()));
  const Window window = waitForProgramWindow();
  ASSERT_NE(window, 0u) << program.output();
  const std::string w = std::to_string(window);
  auto move_to = [&](double x, double y) {
    int px, py;
    drawing_to_pixel(x, y, &px, &py);
    return xdotool("mousemove --window " + w + " " + std::to_string(px) + " " + std::to_string(py));
  };
  ASSERT_EQ(xdotool("mousemove --window " + w + " 5 5"), 0);
  ASSERT_TRUE(typeLine("CIRCLE"));
  ASSERT_EQ(move_to(6.0, 4.5), 0);
  ASSERT_EQ(xdotool("click 1"), 0);
  // The circle through the pointer follows it once the radius is asked: radius 2, then radius 3
  // with the first gone.
  for (long deadline = now_ms() + 15000; program.output().find("Radius or Diameter") == std::string::npos && now_ms() < deadline;)
    usleep(20000);
  usleep(100000);
  ASSERT_EQ(move_to(8.0, 4.5), 0);
  EXPECT_TRUE(waitFor(window, [&](const std::vector<bool>& lit) { return lit_circle_samples(lit, 6.0, 4.5, 2.0) >= 18; }))
      << "no circle of radius 2 " << program.output();
  ASSERT_EQ(move_to(6.0, 7.5), 0);
  EXPECT_TRUE(waitFor(window, [&](const std::vector<bool>& lit) {
    return lit_circle_samples(lit, 6.0, 4.5, 3.0) == 24 && lit_circle_samples(lit, 6.0, 4.5, 2.0) < 6;
  })) << "the preview did not follow " << program.output();
  ASSERT_EQ(xdotool("click 1"), 0);
  ASSERT_TRUE(typeLine("QUIT"));
  ASSERT_TRUE(typeLine("N"));
  EXPECT_EQ(program.waitForExit(10000), 0) << program.output();
  // The radius was answered by the pick: no second point was asked for it.
  EXPECT_EQ(program.output().find("Second point:"), std::string::npos) << program.output();
  int type = 0;
  double cx, cy, cz, r;
  const std::string listing = program.listing();
  ASSERT_EQ(std::sscanf(listing.c_str(), "%d %lf,%lf,%lf %lf", &type, &cx, &cy, &cz, &r), 5) << listing << program.output();
  EXPECT_EQ(listing.find('\n'), listing.size() - 1) << listing;  // one entity
  EXPECT_EQ(type, 3);
  const double tolerance = 1.5 * units_per_pixel();
  EXPECT_NEAR(cx, 6.0, tolerance);
  EXPECT_NEAR(cy, 4.5, tolerance);
  EXPECT_NEAR(r, 3.0, 2.0 * tolerance);
}

}  // namespace
}  // namespace tracery

namespace tracery {
namespace {

// The pixel of a point of the compass view: 28 units high around (0, 0) over the whole window.
void compass_pixel(double x, double y, int* px, int* py) {
  const double aspect = static_cast<double>(kWidth) / kHeight, height = 28.0;
  *px = static_cast<int>(std::floor((x + height * aspect / 2.0) * kHeight / height));
  *py = kHeight - 1 - static_cast<int>(std::floor((y + height / 2.0) * kHeight / height));
}

// The view direction the last "Current view direction:" line of the output shows.
bool last_direction(const std::string& out, double* x, double* y, double* z) {
  const size_t at = out.rfind("Current view direction:");
  return at != std::string::npos && std::sscanf(out.c_str() + at, "Current view direction: %lf,%lf,%lf", x, y, z) == 3;
}

TEST_F(X11LineRun, AViewpointPickOnTheCompassSetsTheDirection) {
  struct Case {
    double x, y;            // the pick, relative to the compass centre
    bool above;             // the direction looks from above the XY plane
  };
  for (const Case c : {Case{0.0, 0.0, true}, Case{1.9, 0.0, false}}) {
    ProgramWindow program;
    ASSERT_TRUE(program.start(display_.name(), tempDir()));
    const Window window = waitForProgramWindow();
    ASSERT_NE(window, 0u) << program.output();
    const std::string w = std::to_string(window);
    ASSERT_EQ(xdotool("mousemove --window " + w + " 5 5"), 0);
    for (const char* line : {"LINE", "0,0", "10,0", "", "VIEWPOINT", ""}) ASSERT_TRUE(typeLine(line));
    // The two circles of the compass stand around (10.5, 10.5), radii 1.25 and 2.5.
    int ix, iy, ox, oy;
    compass_pixel(10.5 + 1.25, 10.5, &ix, &iy);
    compass_pixel(10.5, 10.5 + 2.5, &ox, &oy);
    EXPECT_TRUE(waitFor(window, [&](const std::vector<bool>& lit) {
      return lit_near(lit, ix, iy) && lit_near(lit, ox, oy);
    })) << "no compass " << program.output();
    int px, py;
    compass_pixel(10.5 + c.x, 10.5 + c.y, &px, &py);
    ASSERT_EQ(xdotool("mousemove --window " + w + " " + std::to_string(px) + " " + std::to_string(py)), 0);
    usleep(100000);
    ASSERT_EQ(xdotool("click 1"), 0);
    for (const char* line : {"VIEWPOINT", "", "", "QUIT", "N"}) ASSERT_TRUE(typeLine(line));
    EXPECT_EQ(program.waitForExit(10000), 0) << program.output();
    double x, y, z;
    ASSERT_TRUE(last_direction(program.output(), &x, &y, &z)) << program.output();
    if (c.above) {
      // Straight down from above, within the pick's pixel.
      EXPECT_GT(z, 0.8) << program.output();
      EXPECT_LT(std::fabs(x), 0.35);
      EXPECT_LT(std::fabs(y), 0.35);
    } else {
      // In the ring: from below, on the X side.
      EXPECT_LT(z, 0.0) << program.output();
      EXPECT_GT(x, 0.0);
      EXPECT_LT(std::fabs(y), 0.3 * x);
    }
  }
}

}  // namespace
}  // namespace tracery
