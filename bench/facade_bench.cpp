// Reads through the entity facades of add-on modules.
//   BM_FacadeReads: over 100,000 open lines and 100,000 open circles, LineFacade::startPoint and
//     CircleFacade::lengthToParameter (at the circle's end parameter), against a plain loop over
//     a vector of the same values doing the same reads and the same multiply. Both sides run in
//     each iteration on the same values; time_ratio is the facade time over the plain time.
//     allocations_per_call counts operator new calls made during the facade loop.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <vector>

#include "api/facade.h"
#include "entities/circle_entity.h"
#include "entities/entity_classes.h"
#include "entities/line_entity.h"
#include "foundation/geometry_values.h"
#include "foundation/math_library.h"
#include "model/objects/object_module.h"

namespace {
std::atomic<long> g_bench_allocations{0};
}  // namespace

// The counting replacement of the global allocation pair. The compiler takes the free of the
// replacement delete for one of memory from the replaced new, which this pair matches.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  g_bench_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

using namespace tracery;
using Clock = std::chrono::steady_clock;

constexpr int kEntities = 100000;

struct PlainCurve {
  Point3d start;
  double radius;
};

struct Scene {
  std::vector<LineFacade*> lines;
  std::vector<CircleFacade*> circles;
  std::vector<PlainCurve> plain;
  Scene() {
    module_start();
    install_entity_classes();
    lines.reserve(kEntities);
    circles.reserve(kEntities);
    plain.reserve(kEntities);
    for (int i = 0; i < kEntities; ++i) {
      const Point3d start(i, 0.5 * i, 0);
      const double radius = 1.0 + (i % 97);
      lines.push_back(new_line(start, Point3d(i + 1.0, 0, 0)));
      circles.push_back(new_circle(Point3d(0, i, 0), Vector3d(0, 0, 1), radius));
      plain.push_back({start, radius});
    }
  }
};

Scene& scene() {
  static Scene* made = new Scene;
  return *made;
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void BM_FacadeReads(benchmark::State& state) {
  Scene& s = scene();
  for (int i = 0; i < kEntities; ++i) {
    if (!s.lines[static_cast<size_t>(i)] || !s.circles[static_cast<size_t>(i)]) {
      state.SkipWithError("an entity could not be made");
      return;
    }
  }
  double facade_time = 0;
  double plain_time = 0;
  long allocations = 0;
  for (auto _ : state) {
    const long before = g_bench_allocations.load(std::memory_order_relaxed);
    auto start = Clock::now();
    double sum = 0;
    for (int i = 0; i < kEntities; ++i) {
      Point3d p;
      s.lines[static_cast<size_t>(i)]->startPoint(&p);
      double length = 0;
      s.circles[static_cast<size_t>(i)]->lengthToParameter(kTwoPi, &length);
      sum += p.x + p.y + length;
    }
    benchmark::DoNotOptimize(sum);
    facade_time += seconds_since(start);
    allocations += g_bench_allocations.load(std::memory_order_relaxed) - before;

    start = Clock::now();
    double plain = 0;
    for (int i = 0; i < kEntities; ++i) {
      const PlainCurve& c = s.plain[static_cast<size_t>(i)];
      benchmark::DoNotOptimize(&c);
      Point3d p = c.start;
      const double length = kTwoPi * c.radius;
      plain += p.x + p.y + length;
    }
    benchmark::DoNotOptimize(plain);
    plain_time += seconds_since(start);
    if (sum != plain) state.SkipWithError("the facades and the plain loop disagree");
  }
  const double calls = 2.0 * kEntities * static_cast<double>(state.iterations());
  state.counters["facade_ns_per_call"] = facade_time * 1e9 / calls;
  state.counters["plain_ns_per_call"] = plain_time * 1e9 / calls;
  state.counters["allocations_per_call"] = static_cast<double>(allocations) / calls;
  state.counters["time_ratio"] = facade_time / plain_time;
}
BENCHMARK(BM_FacadeReads)->Unit(benchmark::kMillisecond);

}  // namespace
