// The math library against the C library on the same arguments, in the same process. Each
// benchmark times the program's routine over an argument array and the C library's over the
// same array, and reports both per-call times and their ratio (ours / C library).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <random>
#include <vector>

#include "foundation/math_library.h"

namespace {

using Clock = std::chrono::steady_clock;

// Length of every argument array, so one iteration makes 4096 calls to each library.
constexpr int kArguments = 4096;

// The fixed seed gives the same arguments on every run with the same standard library. Values run
// from low up to but not including high.
std::vector<double> uniform_arguments(double low, double high, unsigned seed) {
  std::mt19937_64 generator(seed);
  std::uniform_real_distribution<double> pick(low, high);
  std::vector<double> values(kArguments);
  for (double& v : values) v = pick(generator);
  return values;
}

// The times are totals over all iterations, and calls is the matching total: 3 iterations over
// 4096 arguments make 12288 calls. A C library time of zero gives a ratio of 0 instead of a
// division by zero.
void set_counters(benchmark::State& state, double own_ns, double libc_ns, double calls) {
  state.counters["own_ns"] = own_ns / calls;
  state.counters["libc_ns"] = libc_ns / calls;
  state.counters["time_ratio"] = libc_ns > 0 ? own_ns / libc_ns : 0.0;
}

// The routines come in as template parameters, so the compiler can inline the lambdas and neither
// side pays for a call through a pointer. Loop and summing costs fall on both sides alike, which
// draws the ratio somewhat towards 1.
template <typename Own, typename Libc>
void compare_unary(benchmark::State& state, const std::vector<double>& args, Own own, Libc libc) {
  double own_ns = 0;
  double libc_ns = 0;
  // Collects the results of both sides; handing it to DoNotOptimize after the loop keeps the
  // compiler from dropping the calls as unused.
  double sink = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    for (double a : args) sink += own(a);
    // One reading ends the first span and starts the second, so nothing falls between them.
    const auto t1 = Clock::now();
    for (double a : args) sink += libc(a);
    const auto t2 = Clock::now();
    own_ns += std::chrono::duration<double, std::nano>(t1 - t0).count();
    libc_ns += std::chrono::duration<double, std::nano>(t2 - t1).count();
  }
  benchmark::DoNotOptimize(sink);
  set_counters(state, own_ns, libc_ns, static_cast<double>(state.iterations()) * args.size());
}

// The two-argument form of compare_unary. Arguments are paired by index over the length of ys, so
// xs must be at least as long.
template <typename Own, typename Libc>
void compare_binary(benchmark::State& state, const std::vector<double>& ys,
                    const std::vector<double>& xs, Own own, Libc libc) {
  double own_ns = 0;
  double libc_ns = 0;
  double sink = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    for (size_t i = 0; i < ys.size(); ++i) sink += own(ys[i], xs[i]);
    const auto t1 = Clock::now();
    for (size_t i = 0; i < ys.size(); ++i) sink += libc(ys[i], xs[i]);
    const auto t2 = Clock::now();
    own_ns += std::chrono::duration<double, std::nano>(t1 - t0).count();
    libc_ns += std::chrono::duration<double, std::nano>(t2 - t1).count();
  }
  benchmark::DoNotOptimize(sink);
  set_counters(state, own_ns, libc_ns, static_cast<double>(state.iterations()) * ys.size());
}

// Angles as drawing code meets them (within a few turns), and far-out ones.
const std::vector<double>& turn_angles() {
  // Two full turns either way. The array is made on first use, before the timed loop is entered.
  static const std::vector<double> v = uniform_arguments(-4 * M_PI, 4 * M_PI, 1);
  return v;
}
const std::vector<double>& wide_angles() {
  // About 1.6e8 turns either way, so reducing the angle to the basic period becomes a real part of
  // the work.
  static const std::vector<double> v = uniform_arguments(-1e9, 1e9, 2);
  return v;
}

void BM_Sin(benchmark::State& state) {
  compare_unary(state, turn_angles(), [](double x) { return tracery::math_sin(x); },
                [](double x) { return std::sin(x); });
}
void BM_SinWide(benchmark::State& state) {
  compare_unary(state, wide_angles(), [](double x) { return tracery::math_sin(x); },
                [](double x) { return std::sin(x); });
}
void BM_Cos(benchmark::State& state) {
  compare_unary(state, turn_angles(), [](double x) { return tracery::math_cos(x); },
                [](double x) { return std::cos(x); });
}
void BM_Tan(benchmark::State& state) {
  compare_unary(state, turn_angles(), [](double x) { return tracery::math_tan(x); },
                [](double x) { return std::tan(x); });
}
void BM_Atan(benchmark::State& state) {
  // Static because the library may call a benchmark function several times while it settles on an
  // iteration count; the arguments are then made only once.
  static const std::vector<double> v = uniform_arguments(-20, 20, 3);
  compare_unary(state, v, [](double x) { return tracery::math_atan(x); },
                [](double x) { return std::atan(x); });
}
void BM_Atan2(benchmark::State& state) {
  // The seeds must differ: with one seed for both arrays every y would equal its x, and all points
  // would lie on a single diagonal. As it is, they spread over all four quadrants.
  static const std::vector<double> ys = uniform_arguments(-1000, 1000, 4);
  static const std::vector<double> xs = uniform_arguments(-1000, 1000, 5);
  compare_binary(state, ys, xs, [](double y, double x) { return tracery::math_atan2(y, x); },
                 [](double y, double x) { return std::atan2(y, x); });
}
void BM_Asin(benchmark::State& state) {
  // Stays within the arcsine's domain; an argument outside it would give a NaN and turn the whole
  // sum into one.
  static const std::vector<double> v = uniform_arguments(-1, 1, 6);
  compare_unary(state, v, [](double x) { return tracery::math_asin(x); },
                [](double x) { return std::asin(x); });
}
void BM_Acos(benchmark::State& state) {
  static const std::vector<double> v = uniform_arguments(-1, 1, 7);
  compare_unary(state, v, [](double x) { return tracery::math_acos(x); },
                [](double x) { return std::acos(x); });
}
void BM_Hypot(benchmark::State& state) {
  static const std::vector<double> ys = uniform_arguments(-1000, 1000, 8);
  static const std::vector<double> xs = uniform_arguments(-1000, 1000, 9);
  compare_binary(state, ys, xs, [](double a, double b) { return tracery::math_hypot(a, b); },
                 [](double a, double b) { return std::hypot(a, b); });
}

// The library's own time column covers both loops together, so the per-call figures are to be read
// from the counters.
BENCHMARK(BM_Sin);
BENCHMARK(BM_SinWide);
BENCHMARK(BM_Cos);
BENCHMARK(BM_Tan);
BENCHMARK(BM_Atan);
BENCHMARK(BM_Atan2);
BENCHMARK(BM_Asin);
BENCHMARK(BM_Acos);
BENCHMARK(BM_Hypot);

}  // namespace
