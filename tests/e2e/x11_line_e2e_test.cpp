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

namespace tracery {
namespace {

using testing::VirtualDisplay;

constexpr int kWidth = 240;
constexpr int kHeight = 120;

long now_ms() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000L + t.tv_nsec / 1000000L;
}

// The view of a new drawing (its limits (0,0)-(12,9) from the screen's lower left corner):
// the window pixel of a drawing point, y downwards.
void drawing_to_pixel(double x, double y, int* px, int* py) {
  const double aspect = static_cast<double>(kWidth) / kHeight;
  const double height = std::max(12.0 / aspect, 9.0);
  *px = static_cast<int>(std::floor(x * kHeight / height));
  *py = kHeight - 1 - static_cast<int>(std::floor(y * kHeight / height));
}
double units_per_pixel() { return std::max(12.0 / (static_cast<double>(kWidth) / kHeight), 9.0) / kHeight; }

// The program on the display with its graphics area of the test's size; its standard input
// /dev/null (no script), so that only the window gives it input.
class ProgramWindow {
 public:
  bool start(const std::string& display, const std::string& dir) {
    out_path_ = dir + "/session.out";
    listing_ = dir + "/entities.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "DISPLAY=", 8) != 0 && std::strncmp(*e, "TRACERY_", 8) != 0) env.push_back(*e);
    env.push_back("DISPLAY=" + display);
    env.push_back("TRACERY_DISPLAY=x11");
    env.push_back("TRACERY_CONFIG_DIR=" + dir);
    env.push_back("TRACERY_SCREEN_SIZE=" + std::to_string(kWidth) + "x" + std::to_string(kHeight));
    env.push_back("TRACERY_ENTITY_LISTING=" + listing_);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = TRACERY_PROGRAM;
    char* argv[] = {program.data(), nullptr};
    const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) pid_ = -1;
    return pid_ > 0;
  }
  int waitForExit(long timeout_ms) {
    const long deadline = now_ms() + timeout_ms;
    while (pid_ > 0) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      if (now_ms() > deadline) break;
      usleep(20000);
    }
    stop();
    return -1;
  }
  void stop() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }
  std::string output() const { return read_file(out_path_); }
  std::string listing() const { return read_file(listing_); }
  ~ProgramWindow() { stop(); }

 private:
  static std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  pid_t pid_ = -1;
  std::string out_path_;
  std::string listing_;
};

// The graphics area of the window as shown: lit (non-black) flags, row by row.
std::vector<bool> grab_graphics(Display* display, Window window) {
  std::vector<bool> lit(static_cast<size_t>(kWidth) * kHeight, false);
  XSync(display, False);
  XImage* image = XGetImage(display, window, 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
  if (!image) return lit;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) lit[static_cast<size_t>(y) * kWidth + x] = XGetPixel(image, x, y) != 0;
  XDestroyImage(image);
  return lit;
}

bool lit_near(const std::vector<bool>& lit, int x, int y) {
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      const int px = x + dx, py = y + dy;
      if (px >= 0 && py >= 0 && px < kWidth && py < kHeight && lit[static_cast<size_t>(py) * kWidth + px]) return true;
    }
  return false;
}

// The samples of a segment between two pixels (away from its ends) that are lit.
int lit_samples(const std::vector<bool>& lit, int x1, int y1, int x2, int y2) {
  int n = 0;
  for (int k = 3; k <= 17; ++k) {
    const double t = k / 20.0;
    n += lit_near(lit, static_cast<int>(std::lround(x1 + (x2 - x1) * t)), static_cast<int>(std::lround(y1 + (y2 - y1) * t)));
  }
  return n;
}
constexpr int kAllSamples = 15;

// As lit_samples, leaving out the samples on the crosshair through the pointer (px, py): its
// lines are the cursor, not the drawing.
int lit_samples_off_cursor(const std::vector<bool>& lit, int x1, int y1, int x2, int y2, int px, int py) {
  int n = 0;
  for (int k = 3; k <= 17; ++k) {
    const double t = k / 20.0;
    const int x = static_cast<int>(std::lround(x1 + (x2 - x1) * t)), y = static_cast<int>(std::lround(y1 + (y2 - y1) * t));
    if (std::abs(x - px) <= 2 || std::abs(y - py) <= 2) continue;
    n += lit_near(lit, x, y);
  }
  return n;
}

class X11LineRun : public testing::TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    // A missing server fails the test: scripts/deps installs it.
    ASSERT_TRUE(display_.start()) << display_.error();
    other_ = XOpenDisplay(display_.name().c_str());
    ASSERT_NE(other_, nullptr);
  }
  void TearDown() override {
    if (other_) XCloseDisplay(other_);
    display_.stop();
    TraceryTest::TearDown();
  }
  int xdotool(const std::string& arguments) { return testing::run_on_display(display_.name(), "xdotool", arguments); }
  // The program's window once it is mapped (ten seconds at most), or 0.
  Window waitForProgramWindow() {
    Window window = testing::wait_for_program_window(other_);
    return window;
  }
  // Types the text (none when empty) and Return into the window under the pointer.
  bool typeLine(const std::string& text) {
    if (!text.empty() && xdotool("type " + text) != 0) return false;
    return xdotool("key Return") == 0;
  }
  // Polls the window's graphics area until the condition holds (five seconds at most).
  template <typename Condition>
  bool waitFor(Window window, Condition condition) {
    for (long deadline = now_ms() + 15000; now_ms() < deadline; usleep(30000))
      if (condition(grab_graphics(other_, window))) return true;
    return false;
  }
  VirtualDisplay display_;
  Display* other_ = nullptr;
};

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
