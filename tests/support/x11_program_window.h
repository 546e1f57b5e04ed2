#pragma once
// The program in its window on a virtual display, for the window tests: the program started with
// its standard input closed (only the window gives it input), the window found once mapped, keys
// and pointer events sent with xdotool, and the graphics area read back pixel by pixel.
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

#include <gtest/gtest.h>

#include "support/tracery_test.h"
#include "support/virtual_display.h"
#include "support/window_capture.h"

namespace tracery::testing {

constexpr int kWidth = 240;
constexpr int kHeight = 120;

inline long now_ms() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000L + t.tv_nsec / 1000000L;
}

// The view of a new drawing (its limits (0,0)-(12,9) from the screen's lower left corner):
// the window pixel of a drawing point, y downwards.
inline void drawing_to_pixel(double x, double y, int* px, int* py) {
  const double aspect = static_cast<double>(kWidth) / kHeight;
  const double height = std::max(12.0 / aspect, 9.0);
  *px = static_cast<int>(std::floor(x * kHeight / height));
  *py = kHeight - 1 - static_cast<int>(std::floor(y * kHeight / height));
}
inline double units_per_pixel() { return std::max(12.0 / (static_cast<double>(kWidth) / kHeight), 9.0) / kHeight; }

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
inline std::vector<bool> grab_graphics(Display* display, Window window) {
  std::vector<bool> lit(static_cast<size_t>(kWidth) * kHeight, false);
  XSync(display, False);
  XImage* image = XGetImage(display, window, 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
  if (!image) return lit;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) lit[static_cast<size_t>(y) * kWidth + x] = XGetPixel(image, x, y) != 0;
  XDestroyImage(image);
  return lit;
}

inline bool lit_near(const std::vector<bool>& lit, int x, int y) {
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      const int px = x + dx, py = y + dy;
      if (px >= 0 && py >= 0 && px < kWidth && py < kHeight && lit[static_cast<size_t>(py) * kWidth + px]) return true;
    }
  return false;
}

// The samples of a segment between two pixels (away from its ends) that are lit.
inline int lit_samples(const std::vector<bool>& lit, int x1, int y1, int x2, int y2) {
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
inline int lit_samples_off_cursor(const std::vector<bool>& lit, int x1, int y1, int x2, int y2, int px, int py) {
  int n = 0;
  for (int k = 3; k <= 17; ++k) {
    const double t = k / 20.0;
    const int x = static_cast<int>(std::lround(x1 + (x2 - x1) * t)), y = static_cast<int>(std::lround(y1 + (y2 - y1) * t));
    if (std::abs(x - px) <= 2 || std::abs(y - py) <= 2) continue;
    n += lit_near(lit, x, y);
  }
  return n;
}

class X11ProgramRun : public TraceryTest {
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
  int xdotool(const std::string& arguments) { return run_on_display(display_.name(), "xdotool", arguments); }
  // The program's window once it is mapped (ten seconds at most), or 0.
  Window waitForProgramWindow() {
    Window window = wait_for_program_window(other_);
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

}  // namespace tracery::testing
