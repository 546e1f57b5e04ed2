// The device-line clipper against a plain floating-point clipper (Liang-Barsky) run in the same
// process on the same lines; reports per-line times and their ratio (ours / baseline).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

#include "foundation/viewport_record.h"
#include "foundation/line_clip.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Line {
  std::int32_t x1, y1, x2, y2;
};

// A window of 800 x 600 pixels with inclusive limits, hence 799 and 599. The virtual screen is ten
// times as large each way, and the two factors must agree with that: 8000 / 800 and 6000 / 600.
// Fields not named here are zero.
tracery::ViewportRecord bench_viewport() {
  tracery::ViewportRecord v{};
  v.window_width = 800;
  v.window_height = 600;
  v.window_left = 0;
  v.window_right = 799;
  v.window_lower = 0;
  v.window_upper = 599;
  v.virtual_width = 8000;
  v.virtual_height = 6000;
  v.clip_needed = 1;
  v.screen_width = 1024;
  v.screen_height = 768;
  v.virtual_x_factor = 10.0;
  v.virtual_y_factor = 10.0;
  return v;
}

// Lines over an area four times the window: some inside, many crossing edges, some outside.
std::vector<Line> bench_lines(int count) {
  // The fixed seed gives both benchmarks, and every run, the same lines.
  std::mt19937_64 generator(99);
  // x takes 2,400 values and y 1,800, with the window as the middle third of each range.
  std::uniform_int_distribution<std::int32_t> pick_x(-800, 1599);
  std::uniform_int_distribution<std::int32_t> pick_y(-600, 1199);
  std::vector<Line> lines(count);
  for (Line& l : lines) l = {pick_x(generator), pick_y(generator), pick_x(generator), pick_y(generator)};
  return lines;
}

// The baseline: parametric clipping in doubles, rounded to pixels.
int baseline_clip(const Line& l, const tracery::ViewportRecord& v, Line& out) {
  double t0 = 0.0;
  double t1 = 1.0;
  const double dx = l.x2 - l.x1;
  const double dy = l.y2 - l.y1;
  // One entry each for left, right, lower and upper. A point at parameter t lies inside an edge
  // when p * t <= q.
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {static_cast<double>(l.x1 - v.window_left),
                       static_cast<double>(v.window_right - l.x1),
                       static_cast<double>(l.y1 - v.window_lower),
                       static_cast<double>(v.window_upper - l.y1)};
  for (int i = 0; i < 4; ++i) {
    // The line runs parallel to this edge: it is either wholly outside, or the edge sets no limit.
    // This also avoids a division by zero.
    if (p[i] == 0.0) {
      if (q[i] < 0.0) return 0;
      continue;
    }
    const double u = q[i] / p[i];
    // A negative p means the line enters across this edge and raises t0; a positive p means it
    // leaves and lowers t1. From x = -256 to 768, the left edge gives u = -256 / -1024 = 0.25, so
    // the kept part starts at x = 0. Once the two limits cross, nothing is left.
    if (p[i] < 0.0) {
      if (u > t1) return 0;
      t0 = std::max(t0, u);
    } else {
      if (u < t0) return 0;
      t1 = std::min(t1, u);
    }
  }
  out = {static_cast<std::int32_t>(l.x1 + t0 * dx), static_cast<std::int32_t>(l.y1 + t0 * dy),
         static_cast<std::int32_t>(l.x1 + t1 * dx), static_cast<std::int32_t>(l.y1 + t1 * dy)};
  return 1;
}

void run_clip(benchmark::State& state, std::uint16_t options) {
  tracery::ViewportRecord view = bench_viewport();
  tracery::ViewportRecord* saved_view = tracery::g_current_viewport;
  const std::uint16_t saved_options = tracery::g_clip_options;
  // The clipper takes its viewport and options from globals. view is a local, so the old pointer
  // must be put back before this function returns.
  tracery::g_current_viewport = &view;
  tracery::g_clip_options = options;
  const std::vector<Line> lines = bench_lines(4096);
  double own_ns = 0;
  double base_ns = 0;
  std::int64_t sink = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    for (const Line& l : lines) {
      // The result is left in g_clipped_line, which the next successful call may overwrite, so it
      // is read at once.
      if (tracery::clip_device_line(l.x1, l.y1, l.x2, l.y2))
        sink += tracery::g_clipped_line.x1 + tracery::g_clipped_line.y2;
    }
    const auto t1 = Clock::now();
    for (const Line& l : lines) {
      Line out;
      if (baseline_clip(l, view, out)) sink += out.x1 + out.y2;
    }
    const auto t2 = Clock::now();
    own_ns += std::chrono::duration<double, std::nano>(t1 - t0).count();
    base_ns += std::chrono::duration<double, std::nano>(t2 - t1).count();
  }
  // Using the sum keeps either loop from being optimised away. The baseline clips to the window
  // whatever the options, so the results of the two sides are not compared.
  benchmark::DoNotOptimize(sink);
  // Each iteration clips all 4,096 lines, so the times are per line.
  const double calls = static_cast<double>(state.iterations()) * lines.size();
  state.counters["own_ns"] = own_ns / calls;
  state.counters["baseline_ns"] = base_ns / calls;
  state.counters["time_ratio"] = base_ns > 0 ? own_ns / base_ns : 0.0;
  tracery::g_current_viewport = saved_view;
  tracery::g_clip_options = saved_options;
}

void BM_ClipWindowPixels(benchmark::State& state) { run_clip(state, 0); }
void BM_ClipToVirtualScreen(benchmark::State& state) {
  run_clip(state, tracery::kClipToVirtualScreen);
}

BENCHMARK(BM_ClipWindowPixels);
BENCHMARK(BM_ClipToVirtualScreen);

}  // namespace
