// The offset outline of a closed 10^4-segment polyline (each segment shifted, neighbours joined
// at their meetings) against a plain loop shifting the same segments and intersecting each with
// the next into an array, in the same process on the same data.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

#include "commands/edit/offset_command.h"

namespace {

using namespace tracery;
using Clock = std::chrono::steady_clock;

// A closed star-like outline of n segments about the origin, counter-clockwise, its radius
// alternating so that neighbours meet at varied angles.
std::vector<PlanSegment> star_outline(int n) {
  std::vector<PlanSegment> out(static_cast<size_t>(n));
  const double step = 2.0 * 3.14159265358979323846 / n;
  auto corner = [&](int i, double* x, double* y) {
    const double r = 1000.0 + (i % 2 ? 3.0 : 0.0);
    *x = r * std::cos(i * step);
    *y = r * std::sin(i * step);
  };
  for (int i = 0; i < n; ++i) {
    PlanSegment& s = out[static_cast<size_t>(i)];
    corner(i, &s.sx, &s.sy);
    corner((i + 1) % n, &s.ex, &s.ey);
  }
  return out;
}

struct Point2 {
  double x, y;
};

// The plain baseline: shift every segment to its left by d, then meet each with the next.
size_t baseline_offset(const std::vector<PlanSegment>& in, double d, std::vector<PlanSegment>& shifted,
                       std::vector<Point2>& corners) {
  const size_t n = in.size();
  for (size_t i = 0; i < n; ++i) {
    const PlanSegment& s = in[i];
    const double dx = s.ex - s.sx, dy = s.ey - s.sy, len = std::hypot(dx, dy);
    const double nx = -dy / len * d, ny = dx / len * d;
    shifted[i] = s;
    shifted[i].sx += nx, shifted[i].sy += ny, shifted[i].ex += nx, shifted[i].ey += ny;
  }
  size_t found = 0;
  for (size_t i = 0; i < n; ++i) {
    const PlanSegment& a = shifted[i];
    const PlanSegment& b = shifted[(i + 1) % n];
    const double d1x = a.ex - a.sx, d1y = a.ey - a.sy, d2x = b.ex - b.sx, d2y = b.ey - b.sy;
    const double den = d1x * d2y - d1y * d2x;
    if (den == 0.0) continue;
    const double t = ((b.sx - a.sx) * d2y - (b.sy - a.sy) * d2x) / den;
    corners[found++] = Point2{a.sx + t * d1x, a.sy + t * d1y};
  }
  return found;
}

void BM_OffsetClosedPolyline(benchmark::State& state) {
  const int n = 10000;
  const std::vector<PlanSegment> outline = star_outline(n);
  std::vector<PlanSegment> shifted(outline.size());
  std::vector<Point2> corners(outline.size());
  std::vector<PlanSegment> out;
  double own_ns = 0.0, base_ns = 0.0;
  int64_t sink = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    offset_plan_segments(outline, true, 0.5, 0, 1e-9, &out);
    sink += static_cast<int64_t>(out.size());
    const auto t1 = Clock::now();
    sink += static_cast<int64_t>(baseline_offset(outline, -0.5, shifted, corners));
    const auto t2 = Clock::now();
    own_ns += std::chrono::duration<double, std::nano>(t1 - t0).count();
    base_ns += std::chrono::duration<double, std::nano>(t2 - t1).count();
  }
  benchmark::DoNotOptimize(sink);
  benchmark::DoNotOptimize(corners.data());
  state.counters["own_ns"] = own_ns / static_cast<double>(state.iterations());
  state.counters["baseline_ns"] = base_ns / static_cast<double>(state.iterations());
  state.counters["time_ratio"] = base_ns > 0 ? own_ns / base_ns : 0.0;
}

BENCHMARK(BM_OffsetClosedPolyline);

}  // namespace
