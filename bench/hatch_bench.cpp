// Hatching's hot paths. Generating the hatch lines of an N-sided closed polygon, 1000 lines
// across it, against a plain loop that crosses the same lines with the same segments; and tracing
// the boundary around one pick in an N x N grid of lines, against a scan of every segment's box
// (with the crossing of the two lines where the boxes meet) for each step of the same walk.
// time_ratio gives ours over the baseline: lower is better.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "commands/create/boundary_trace.h"
#include "commands/create/hatch_generation.h"
#include "commands/create/hatch_patterns.h"
#include "foundation/edge_loops.h"

namespace {

using namespace tracery;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

constexpr double kRadius = 10.0;
constexpr int kLines = 1000;

std::vector<HatchPiece> polygon_pieces(int sides) {
  std::vector<HatchPiece> out;
  for (int i = 0; i < sides; ++i) {
    const double a0 = 2.0 * 3.14159265358979323846 * i / sides, a1 = 2.0 * 3.14159265358979323846 * (i + 1) / sides;
    HatchPiece p;
    p.ordinal = i + 1;
    p.x1 = kRadius * std::cos(a0);
    p.y1 = kRadius * std::sin(a0);
    p.x2 = kRadius * std::cos(a1);
    p.y2 = kRadius * std::sin(a1);
    out.push_back(p);
  }
  return out;
}

volatile double g_sink = 0.0;

void BM_GenerateHatch(benchmark::State& state) {
  const int sides = static_cast<int>(state.range(0));
  const std::vector<HatchPiece> pieces = polygon_pieces(sides);
  HatchPatternTable table;
  const double spacing = 2.0 * kRadius / kLines;
  table.families = user_defined_families(0.3, spacing, 0);
  std::vector<HatchSpan> spans;
  double own = 0.0, baseline = 0.0;
  for (auto _ : state) {
    auto start = Clock::now();
    if (generate_hatch_spans(pieces, table, 0, 1e-9, &spans, nullptr) != kHatchSpansDone) std::abort();
    own += seconds_since(start);
    // The same lines crossed with the same segments, the crossings kept.
    start = Clock::now();
    const double nx = std::sin(0.3), ny = -std::cos(0.3);
    std::vector<double> crossings;
    for (int t = -kLines / 2 - 1; t <= kLines / 2 + 1; ++t) {
      const double c = -t * spacing * (nx * table.families[0].offset_x + ny * table.families[0].offset_y) /
                       (spacing * spacing);
      crossings.clear();
      for (const HatchPiece& p : pieces) {
        const double d1 = nx * p.x1 + ny * p.y1 + c * spacing, d2 = nx * p.x2 + ny * p.y2 + c * spacing;
        if ((d1 > 0.0) != (d2 > 0.0)) crossings.push_back(p.x1 + d1 / (d1 - d2) * (p.x2 - p.x1));
      }
      for (double x : crossings) g_sink = g_sink + x;
    }
    baseline += seconds_since(start);
  }
  if (spans.empty()) std::abort();
  state.counters["time_ratio"] = own / baseline;
}
BENCHMARK(BM_GenerateHatch)->Arg(16)->Arg(256)->Arg(4096);

void BM_TraceBoundary(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  SegmentSet set;
  for (int i = 0; i < n; ++i) {
    add_trace_segment(&set, trace_line(Point3{0, double(i), 0}, Point3{double(n - 1), double(i), 0}, ObjectId()), 1e-6);
    add_trace_segment(&set, trace_line(Point3{double(i), 0, 0}, Point3{double(i), double(n - 1), 0}, ObjectId()), 1e-6);
  }
  const Point3 pick{n / 2 + 0.3, n / 2 + 0.6, 0};
  double own = 0.0, baseline = 0.0;
  int steps = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    EdgeLoop* loop = new_edge_loop();
    if (trace_boundary(pick, Vector3{0, 0, 0}, set, loop, 0, 1e-6) != kTraceClosed) std::abort();
    steps = loop_segment_count(loop) + 1;
    free_edge_loop(&loop);
    own += seconds_since(start);
    // Each step of the walk: every segment's box against the current one, and the crossing of
    // the two lines where they meet.
    start = Clock::now();
    for (int s = 0; s < steps; ++s) {
      const TraceSegment& current = set.segments[static_cast<size_t>(s) % set.segments.size()];
      for (const TraceSegment& other : set.segments) {
        if (other.box[0] > current.box[2] || current.box[0] > other.box[2] || other.box[1] > current.box[3] ||
            current.box[1] > other.box[3])
          continue;
        const double rx = current.end.x - current.start.x, ry = current.end.y - current.start.y;
        const double qx = other.end.x - other.start.x, qy = other.end.y - other.start.y;
        const double denom = rx * qy - ry * qx;
        if (denom != 0.0) g_sink = g_sink + ((other.start.x - current.start.x) * qy - (other.start.y - current.start.y) * qx) / denom;
      }
    }
    baseline += seconds_since(start);
  }
  state.counters["time_ratio"] = own / baseline;
}
BENCHMARK(BM_TraceBoundary)->Arg(8)->Arg(32)->Arg(128);

}  // namespace
