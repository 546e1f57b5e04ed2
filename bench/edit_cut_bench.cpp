// The cut points of one line against 10^4 boundary lines (the trim command's collection: the
// intersections in the projection plane and the ordered cut list) against a plain loop of the
// same 10^4 line-line intersections written into an array, in the same process on the same data;
// and the intersection snaps of 50 curves against the raw loop over their pairs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

#include "commands/edit/edit_geometry.h"
#include "foundation/base_services.h"
#include "foundation/intersections.h"
#include "selection/object_snap.h"

namespace {

using namespace tracery;
using Clock = std::chrono::steady_clock;

struct Segment {
  double x1, y1, x2, y2;
};

// Boundaries crossing the line y = 0 from x = 0 to 10^4 at shuffled places.
std::vector<Segment> crossing_boundaries(int n) {
  std::vector<Segment> out;
  std::mt19937 random(7);
  std::uniform_real_distribution<double> lean(-0.5, 0.5);
  for (int i = 0; i < n; ++i) {
    const double x = i + 0.5;
    const double d = lean(random);
    out.push_back({x - d, -1.0, x + d, 1.0});
  }
  std::shuffle(out.begin(), out.end(), random);
  return out;
}

// The plain baseline: the crossing of two segments by their parameters.
int baseline_intersection(const Segment& a, const Segment& b, double* x, double* y) {
  const double d1x = a.x2 - a.x1, d1y = a.y2 - a.y1, d2x = b.x2 - b.x1, d2y = b.y2 - b.y1;
  const double den = d1x * d2y - d1y * d2x;
  if (den == 0.0) return 0;
  const double t = ((b.x1 - a.x1) * d2y - (b.y1 - a.y1) * d2x) / den;
  const double u = ((b.x1 - a.x1) * d1y - (b.y1 - a.y1) * d1x) / den;
  if (t < 0.0 || t > 1.0 || u < 0.0 || u > 1.0) return 0;
  *x = a.x1 + t * d1x;
  *y = a.y1 + t * d1y;
  return 1;
}

void BM_TrimLineAgainstManyBoundaries(benchmark::State& state) {
  const int n = 10000;
  const std::vector<Segment> segments = crossing_boundaries(n);
  std::vector<EntityShape> boundaries(segments.size());
  for (size_t i = 0; i < segments.size(); ++i) {
    boundaries[i].kind = kShapeSegment;
    boundaries[i].a = {segments[i].x1, segments[i].y1, 0.0};
    boundaries[i].b = {segments[i].x2, segments[i].y2, 0.0};
    boundaries[i].next = i + 1 < segments.size() ? &boundaries[i + 1] : nullptr;
  }
  EntityShape line;
  line.kind = kShapeSegment;
  line.a = {0.0, 0.0, 0.0};
  line.b = {static_cast<double>(n), 0.0, 0.0};
  const Segment plain{0.0, 0.0, static_cast<double>(n), 0.0};
  set_edit_tolerances(static_cast<double>(n));
  std::vector<double> xs(segments.size()), ys(segments.size());
  double own_ns = 0.0, base_ns = 0.0;
  int64_t sink = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    collect_cut_points(line, boundaries.data(), kCutTrim, 0, Vector3{0.0, 0.0, 1.0});
    sink += g_cut_point_count;
    const auto t1 = Clock::now();
    size_t found = 0;
    for (const Segment& s : segments)
      found += baseline_intersection(plain, s, &xs[found], &ys[found]);
    sink += static_cast<int64_t>(found);
    const auto t2 = Clock::now();
    free_cut_points();
    own_ns += std::chrono::duration<double, std::nano>(t1 - t0).count();
    base_ns += std::chrono::duration<double, std::nano>(t2 - t1).count();
  }
  benchmark::DoNotOptimize(sink);
  benchmark::DoNotOptimize(xs.data());
  state.counters["own_ns"] = own_ns / static_cast<double>(state.iterations());
  state.counters["baseline_ns"] = base_ns / static_cast<double>(state.iterations());
  state.counters["time_ratio"] = base_ns > 0 ? own_ns / base_ns : 0.0;
}

BENCHMARK(BM_TrimLineAgainstManyBoundaries);

}  // namespace


namespace {

// Intersection snaps of 50 segments (1,225 pairs) against the raw loop over the same pairs with
// the same 3D segment intersection, in the same process.
void BM_SnapIntersectionsOfFiftyCurves(benchmark::State& state) {
  auto* search = new SnapSearchState;
  std::mt19937 random(11);
  std::uniform_real_distribution<double> place(-10.0, 10.0);
  search->curve_count = kSnapCurveLimit;
  for (int i = 0; i < kSnapCurveLimit; ++i) {
    SnapCurve& c = search->curves[i];
    c.kind = kSnapCurveSegment;
    c.a = {place(random), place(random), 0.0};
    c.b = {place(random), place(random), 0.0};
    c.id = ObjectId(reinterpret_cast<IdEntry*>(0x1000 + 0x10 * (i + 1)));
  }
  search->mode = kOsnapIntersection;
  search->pick = {0.0, 0.0, 0.0};
  SnapSearchState* saved = g_snap_state;
  g_snap_state = search;
  // The notice of many pairs goes nowhere here.
  const OutputSink saved_sink = set_output_sink([](const char*) {});
  std::vector<Point3> found(kSnapCurveLimit * kSnapCurveLimit);
  double own_ns = 0.0, base_ns = 0.0;
  int64_t sink = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    snap_intersections(kOsnapIntersection);
    sink += search->found;
    const auto t1 = Clock::now();
    size_t n = 0;
    for (int i = 0; i < kSnapCurveLimit; ++i)
      for (int j = i + 1; j < kSnapCurveLimit; ++j) {
        const Point3 points[4] = {search->curves[i].a, search->curves[i].b, search->curves[j].a, search->curves[j].b};
        n += intersect_lines_3d(points, 1, found[n]);
      }
    sink += static_cast<int64_t>(n);
    const auto t2 = Clock::now();
    own_ns += std::chrono::duration<double, std::nano>(t1 - t0).count();
    base_ns += std::chrono::duration<double, std::nano>(t2 - t1).count();
  }
  set_output_sink(saved_sink);
  g_snap_state = saved;
  delete search;
  benchmark::DoNotOptimize(sink);
  benchmark::DoNotOptimize(found.data());
  state.counters["own_ns"] = own_ns / static_cast<double>(state.iterations());
  state.counters["baseline_ns"] = base_ns / static_cast<double>(state.iterations());
  state.counters["time_ratio"] = base_ns > 0 ? own_ns / base_ns : 0.0;
}

BENCHMARK(BM_SnapIntersectionsOfFiftyCurves);

}  // namespace
