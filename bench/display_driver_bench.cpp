// Redraw of 100,000 vectors through the screen drivers, each against a raw baseline on the same
// segments in the same run: for the raster driver a plain Bresenham loop into memory of the same
// size; for the window driver (on a virtual frame buffer the benchmark starts itself) one
// XDrawSegments call per batch of segments straight to a window, synchronised like the driver.
#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "display/raster_display_driver.h"
#include "display/x11_display_driver.h"

// Compares two display drivers with minimal drawing loops over one shared, lazily built list of
// segments. The raster case works in this process's memory, while the window case starts a private
// X server, then draws through the driver and through a second connection of its own. Within each
// pass the driver's span and the baseline's span are timed separately, and the ratio comes from
// those two sums. The declaration below hands this process's environment to the server it spawns.
extern char** environ;

namespace {

using namespace tracery;
using Clock = std::chrono::steady_clock;

// The raster driver is opened with the same size written as text, so the two must change together.
constexpr int kWidth = 1024;
constexpr int kHeight = 768;
constexpr int kSegments = 100000;
constexpr int kBatch = 1000;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

struct Segment {
  int x1, y1, x2, y2;
};

// Segments of up to 64 pixels each way from a random point, a few reaching off the screen.
const std::vector<Segment>& segments() {
  // Built once from a fixed seed, so every repetition and both benchmarks draw the same segments.
  static const std::vector<Segment> all = [] {
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> x(0, kWidth - 1), y(0, kHeight - 1), d(-64, 64);
    std::vector<Segment> s(kSegments);
    for (Segment& g : s) {
      g.x1 = x(random);
      g.y1 = y(random);
      g.x2 = g.x1 + d(random);
      g.y2 = g.y1 + d(random);
    }
    return s;
  }();
  return all;
}

// The baseline: Bresenham with a bounds test per pixel.
void plain_bresenham(std::vector<std::uint8_t>& pixels, const Segment& s, std::uint8_t colour) {
  int x = s.x1, y = s.y1;
  // dy is kept negative, so err starts as dx + dy. From (0,0) to (3,1) that is 3 - 1 = 2, and the
  // loop plots (0,0), (1,0), (2,1), (3,1).
  int dx = std::abs(s.x2 - s.x1), sx = s.x1 < s.x2 ? 1 : -1;
  int dy = -std::abs(s.y2 - s.y1), sy = s.y1 < s.y2 ? 1 : -1;
  int err = dx + dy;
  for (;;) {
    if (x >= 0 && y >= 0 && x < kWidth && y < kHeight) pixels[static_cast<size_t>(y) * kWidth + x] = colour;
    // Tested after plotting, so both end points are drawn and a segment of zero length still gives
    // one pixel.
    if (x == s.x2 && y == s.y2) break;
    // Taken once before err changes, so both tests judge the same error and one step may move
    // diagonally.
    int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
}

void BM_RasterDriverRedraw(benchmark::State& state) {
  std::unique_ptr<DisplayDriver> driver(open_raster_display_driver("1024x768"));
  std::vector<std::uint8_t> baseline(static_cast<size_t>(kWidth) * kHeight);
  const std::vector<Segment>& s = segments();
  double ours = 0, raw = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    for (const Segment& g : s) driver->vector(g.x1, g.y1, g.x2, g.y2, 3);
    ours += seconds_since(start);
    start = Clock::now();
    for (const Segment& g : s) plain_bresenham(baseline, g, 3);
    raw += seconds_since(start);
    benchmark::DoNotOptimize(baseline.data());
  }
  state.counters["vectors_per_s"] = kSegments * static_cast<double>(state.iterations()) / ours;
  state.counters["time_ratio"] = ours / raw;
}
BENCHMARK(BM_RasterDriverRedraw)->Unit(benchmark::kMillisecond)->Repetitions(3)->DisplayAggregatesOnly(true);

// A virtual frame buffer for the window benchmark; its display name, or empty.
class FrameBuffer {
 public:
  FrameBuffer() {
    int fds[2];
    // On failure the name stays empty and pid_ stays -1, which the destructor takes as nothing to
    // stop.
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The pipe's own ends close on exec; the copy at 3 stays open and is the number passed to
    // -displayfd.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    const char* argv[] = {"Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", nullptr};
    if (posix_spawnp(&pid_, argv[0], &actions, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's write end closed, a server that exits early ends the read below instead of
    // leaving it waiting.
    close(fds[1]);
    std::string number;
    char c = 0;
    // The server writes its display number and a newline, so "99" becomes ":99". The 15-second
    // limit applies to each byte, not to the whole wait.
    pollfd p{fds[0], POLLIN, 0};
    while (pid_ > 0 && poll(&p, 1, 15000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
    close(fds[0]);
    if (!number.empty()) name_ = ":" + number;
  }
  ~FrameBuffer() {
    // The test matters because kill with -1 would signal every process this user may signal.
    // Waiting afterwards reaps the child.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

void BM_WindowDriverRedraw(benchmark::State& state) {
  // Declared before the driver, so it is destroyed after it and the server outlives the driver's
  // connection. Starting it falls outside both timed spans.
  FrameBuffer server;
  if (server.name().empty()) {
    state.SkipWithError("Xvfb is missing (scripts/deps installs it)");
    return;
  }
  std::unique_ptr<X11DisplayDriver> driver(X11DisplayDriver::open(server.name().c_str(), kWidth, kHeight));
  Display* display = XOpenDisplay(server.name().c_str());
  if (!driver || !display) {
    state.SkipWithError("no window on the virtual frame buffer");
    if (display) XCloseDisplay(display);
    return;
  }
  int screen = DefaultScreen(display);
  Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, kWidth, kHeight, 0,
                                      BlackPixel(display, screen), BlackPixel(display, screen));
  XMapWindow(display, window);
  GC gc = XCreateGC(display, window, 0, nullptr);
  XSetForeground(display, gc, WhitePixel(display, screen));
  // Waits until the server has handled the window's creation and mapping, which would otherwise
  // run into the timed part.
  XSync(display, False);
  const std::vector<Segment>& s = segments();
  std::vector<XSegment> xs(s.size());
  // Converted before timing starts. Coordinates lie between -64 and 1087, so they fit the short
  // fields of XSegment.
  for (size_t i = 0; i < s.size(); ++i)
    xs[i] = {static_cast<short>(s[i].x1), static_cast<short>(s[i].y1), static_cast<short>(s[i].x2),
             static_cast<short>(s[i].y2)};
  double ours = 0, raw = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    driver->refresh();
    for (const Segment& g : s) driver->vector(g.x1, g.y1, g.x2, g.y2, 3);
    driver->flush();
    ours += seconds_since(start);
    start = Clock::now();
    XClearWindow(display, window);
    // 100,000 segments in batches of 1,000 make 100 calls; the min keeps a last, shorter batch
    // inside the array.
    for (size_t i = 0; i < xs.size(); i += kBatch)
      XDrawSegments(display, window, gc, xs.data() + i, static_cast<int>(std::min<size_t>(kBatch, xs.size() - i)));
    // Without this round trip the clock would stop once the requests were queued, not when the
    // server had processed them.
    XSync(display, False);
    raw += seconds_since(start);
  }
  XFreeGC(display, gc);
  XDestroyWindow(display, window);
  XCloseDisplay(display);
  state.counters["vectors_per_s"] = kSegments * static_cast<double>(state.iterations()) / ours;
  state.counters["time_ratio"] = ours / raw;
}
BENCHMARK(BM_WindowDriverRedraw)->Unit(benchmark::kMillisecond)->Repetitions(3)->DisplayAggregatesOnly(true);

}  // namespace
