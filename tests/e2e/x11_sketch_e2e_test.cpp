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

class X11SketchRun : public testing::TraceryTest {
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
