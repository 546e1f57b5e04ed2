// SKETCH and typed text in the program's window on a virtual display, driven by xdotool.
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

class X11SketchRun : public X11ProgramRun {};

// SKETCH in the window: the pick button lowers the pen, a horizontal drag in steps of a few
// pixels is drawn at once as temporary vectors, the pick button lifts the pen and X records:
// the steps of the stroke become one line. Q afterwards throws an unrecorded stroke away.
TEST_F(X11SketchRun, AStraightHorizontalDragRecordsOneLine) {
  ProgramWindow program;
  ASSERT_TRUE(program.start(display_.name(), tempDir()));
  const Window window = waitForProgramWindow();
  ASSERT_NE(window, 0u) << program.output();
  const std::string w = std::to_string(window);
  auto move_to = [&](int x, int y) {
    return xdotool("mousemove --window " + w + " " + std::to_string(x) + " " + std::to_string(y));
  };
  int ax, ay, bx, by;
  drawing_to_pixel(1, 4, &ax, &ay);
  drawing_to_pixel(9, 4, &bx, &by);
  ASSERT_EQ(move_to(5, 5), 0);
  ASSERT_TRUE(typeLine("SKETCH"));
  // An increment of three pixels' length: every move of four pixels is a step.
  ASSERT_TRUE(typeLine(std::to_string(3.0 * units_per_pixel())));
  ASSERT_EQ(move_to(ax, ay), 0);
  usleep(100000);
  ASSERT_EQ(xdotool("click 1"), 0);
  for (int x = ax + 8; x <= bx; x += 8) {
    ASSERT_EQ(move_to(x, ay), 0);
    usleep(20000);
  }
  ASSERT_EQ(move_to(bx, ay), 0);
  usleep(50000);
  ASSERT_EQ(xdotool("click 1"), 0);
  usleep(50000);
  // The stroke shows before anything is recorded (the pointer, its pen up, off it).
  ASSERT_EQ(move_to(5, 5), 0);
  EXPECT_TRUE(waitFor(window, [&](const std::vector<bool>& lit) {
    return lit_samples_off_cursor(lit, ax, ay, bx, by, 5, 5) == kAllSamples;
  })) << "no stroke " << program.output();
  ASSERT_EQ(xdotool("type x"), 0);
  // A second stroke, quit: it is not recorded and leaves the screen.
  int cx, cy;
  drawing_to_pixel(2, 7, &cx, &cy);
  ASSERT_TRUE(typeLine("SKETCH"));
  ASSERT_TRUE(typeLine(""));
  ASSERT_EQ(move_to(cx, cy), 0);
  usleep(100000);
  ASSERT_EQ(xdotool("click 1"), 0);
  for (int y = cy + 8; y <= cy + 40; y += 8) {
    ASSERT_EQ(move_to(cx, y), 0);
    usleep(20000);
  }
  usleep(50000);
  ASSERT_EQ(xdotool("type q"), 0);
  ASSERT_EQ(move_to(5, 5), 0);
  EXPECT_TRUE(waitFor(window, [&](const std::vector<bool>& lit) {
    return lit_samples(lit, ax, ay, bx, by) == kAllSamples && lit_samples(lit, cx, cy + 4, cx, cy + 36) == 0;
  })) << program.output();
  {
    const std::vector<bool> lit = grab_graphics(other_, window);
    EXPECT_EQ(lit_samples(lit, ax, ay, bx, by), kAllSamples) << "the recorded line";
    EXPECT_EQ(lit_samples(lit, cx, cy + 4, cx, cy + 36), 0) << "the stroke thrown away";
  }
  ASSERT_TRUE(typeLine("QUIT"));
  ASSERT_TRUE(typeLine("N"));
  EXPECT_EQ(program.waitForExit(10000), 0) << program.output();
  EXPECT_NE(program.output().find("1 line recorded."), std::string::npos) << program.output();
  double x1, y1, z1, x2, y2, z2;
  int type = 0;
  const std::string listing = program.listing();
  ASSERT_EQ(std::sscanf(listing.c_str(), "%d %lf,%lf,%lf %lf,%lf,%lf", &type, &x1, &y1, &z1, &x2, &y2, &z2), 7)
      << listing << program.output();
  EXPECT_EQ(listing.find('\n'), listing.size() - 1) << listing;  // one entity
  EXPECT_EQ(type, 1);
  const double tolerance = 1.5 * units_per_pixel();
  EXPECT_NEAR(x1, 1.0, tolerance);
  EXPECT_NEAR(y1, 4.0, tolerance);
  EXPECT_NEAR(x2, 9.0, tolerance);
  EXPECT_NEAR(y2, 4.0, tolerance);
}

// TYPETEXT in the window: after the text prompts place the first line, the keys typed go onto
// the drawing; Enter starts the next line below and Enter on an empty line ends. Each typed line
// becomes one text, the second a line below the first.
TEST_F(X11SketchRun, TypedLinesBecomeOneTextEach) {
  ProgramWindow program;
  ASSERT_TRUE(program.start(display_.name(), tempDir()));
  const Window window = waitForProgramWindow();
  ASSERT_NE(window, 0u) << program.output();
  const std::string w = std::to_string(window);
  ASSERT_EQ(xdotool("mousemove --window " + w + " 5 5"), 0);
  for (const char* line : {"TYPETEXT", "2,6", "0.5", "0"}) ASSERT_TRUE(typeLine(line));
  // The first line shows on the drawing while it is typed, before any text is made.
  ASSERT_EQ(xdotool("type abc"), 0);
  int px, py;
  drawing_to_pixel(2.4, 6.2, &px, &py);
  EXPECT_TRUE(waitFor(window, [&](const std::vector<bool>& lit) {
    int n = 0;
    for (int dx = -8; dx <= 8; ++dx)
      for (int dy = -4; dy <= 4; ++dy) n += lit_near(lit, px + dx, py + dy) ? 1 : 0;
    return n > 0;
  })) << "nothing typed shows " << program.output();
  ASSERT_TRUE(typeLine(""));
  ASSERT_TRUE(typeLine("de"));
  ASSERT_TRUE(typeLine(""));
  ASSERT_TRUE(typeLine("QUIT"));
  ASSERT_TRUE(typeLine("N"));
  EXPECT_EQ(program.waitForExit(10000), 0) << program.output();
  std::istringstream listing(program.listing());
  std::vector<std::pair<std::string, double>> texts;  // text and its y
  for (std::string line; std::getline(listing, line);) {
    int type = 0;
    double x = 0, y = 0, z = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "%d %lf,%lf,%lf", &type, &x, &y, &z), 4) << line;
    EXPECT_EQ(type, 7) << line;
    EXPECT_DOUBLE_EQ(x, 2.0) << line;
    texts.emplace_back(line.substr(line.rfind(' ') + 1), y);
  }
  ASSERT_EQ(texts.size(), 2u) << program.listing() << program.output();
  EXPECT_EQ(texts[0].first, "abc");
  EXPECT_DOUBLE_EQ(texts[0].second, 6.0);
  EXPECT_EQ(texts[1].first, "de");
  EXPECT_LT(texts[1].second, 6.0 - 0.5);
}

}  // namespace
}  // namespace tracery
