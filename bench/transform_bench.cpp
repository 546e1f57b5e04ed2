// transform_point and matrix_multiply run for every drawn point and every drawn entity. Each
// benchmark times the library against plain code on the same data in the same iteration and
// reports the ratio (library time / plain time, lower is better) as counters:
//   time_ratio against a plain 3x4 multiply-add of every point, for every kind of matrix
//              (against the full 3x4 product for composition);
//   vs_copy    for the identity, against a plain copy of each point;
//   vs_add     for a translation, against three additions per point.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

#include "foundation/matrix.h"

namespace tracery {
namespace {

constexpr int kPoints = 4096;
using Clock = std::chrono::steady_clock;

std::vector<Point3> make_points() {
  std::vector<Point3> points(kPoints);
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  // Each call advances the captured state, so the starting constant alone fixes the points and
  // every benchmark gets the same set.
  auto next = [&] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    // The shift keeps the top 53 bits, as many as a double holds exactly, and the divisor is 2 to
    // the 53rd, so the quotient lies in [0, 1). Scaling moves it to [-1000, 1000): a quotient of
    // 0.75 becomes 500.
    return static_cast<double>(state >> 11) / 9007199254740992.0 * 2000.0 - 1000.0;
  };
  for (Point3& p : points) p = {next(), next(), next()};
  return points;
}

enum class Kind { Identity, Translation, RotationZ, General };

// Builds the matrices through the library's own functions instead of filling the elements by hand,
// because the library's product is guided by flags kept with the matrix. A new kind needs a case
// here, or m is returned without having been set.
TransformMatrix make_matrix(Kind kind) {
  TransformMatrix m;
  switch (kind) {
    case Kind::Identity:
      matrix_identity(m);
      break;
    case Kind::Translation:
      matrix_identity(m);
      matrix_set_translation(m, {12.5, -3.25, 7.0});
      break;
    case Kind::RotationZ: {
      // A block placed in the plan: turned about Z and moved in X and Y.
      const double a = 0.6;
      // The arguments are columns, not rows: the images of the X, Y and Z axes and then the
      // translation. The point (1, 0, 0) therefore goes to (cos a + 100, sin a + 50, 0).
      matrix_from_columns(m, {std::cos(a), std::sin(a), 0.0}, {-std::sin(a), std::cos(a), 0.0}, {0.0, 0.0, 1.0},
                          {100.0, 50.0, 0.0});
      break;
    }
    case Kind::General: {
      AxisPair pair;
      // The axis has unit length, since 0.36 + 0.64 is 1. The angle of 0.4 radians is passed as
      // its sine and cosine.
      rotation_about_axis(pair, {0.0, 0.6, 0.8}, std::sin(0.4), std::cos(0.4));
      const Point3 origin = {3.0, -2.0, 1.0};
      // Three different scales together with a tilted axis and an origin leave no simple structure
      // in the matrix that a shortcut could use.
      const double scales[3] = {2.0, 0.5, 4.0};
      build_scaled_matrix(m, &origin, scales, &pair, nullptr);
      break;
    }
  }
  return m;
}

// Kept out of line, like the other timed loops, so that the compiler cannot merge the pass with
// its caller or specialise it for one matrix. Column 3 of each row is the translation.
__attribute__((noinline)) void plain_affine(Point3* out, const Point3* in, const TransformMatrix& m) {
  const auto& e = m.m;
  for (int i = 0; i < kPoints; ++i) {
    // The point is copied before out[i] is written, so the result would still be right if out and
    // in were the same array.
    const Point3 p = in[i];
    out[i] = {e[0][0] * p.x + e[0][1] * p.y + e[0][2] * p.z + e[0][3],
              e[1][0] * p.x + e[1][1] * p.y + e[1][2] * p.z + e[1][3],
              e[2][0] * p.x + e[2][1] * p.y + e[2][2] * p.z + e[2][3]};
  }
}

__attribute__((noinline)) void plain_copy(Point3* out, const Point3* in) {
  for (int i = 0; i < kPoints; ++i) out[i] = in[i];
}

__attribute__((noinline)) void plain_add(Point3* out, const Point3* in, const TransformMatrix& m) {
  const double tx = m.m[0][3];
  const double ty = m.m[1][3];
  const double tz = m.m[2][3];
  for (int i = 0; i < kPoints; ++i) out[i] = {in[i].x + tx, in[i].y + ty, in[i].z + tz};
}

__attribute__((noinline)) void library_transform(Point3* out, const Point3* in, const TransformMatrix& m) {
  for (int i = 0; i < kPoints; ++i) transform_point(out[i], in[i], m, 1);
}

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Times three passes over the same input in each iteration: the library, the full multiply-add,
// and the cheapest loop that gives the right answer for this kind. The totals are turned into
// ratios only after the results have been checked.
void BM_transform_point(benchmark::State& state, Kind kind) {
  const std::vector<Point3> in = make_points();
  std::vector<Point3> out(kPoints);
  std::vector<Point3> plain(kPoints);
  TransformMatrix m = make_matrix(kind);
  // Makes the compiler treat the matrix as unknown, so it cannot fold the known elements into the
  // loops.
  benchmark::DoNotOptimize(m);
  double own = 0.0;
  double affine = 0.0;
  double minimal = 0.0;
  for (auto _ : state) {
    const Clock::time_point t0 = Clock::now();
    library_transform(out.data(), in.data(), m);
    // Forces the stored points to count as used before the clock is read; otherwise the writes
    // could be dropped or moved out of the interval.
    benchmark::ClobberMemory();
    const Clock::time_point t1 = Clock::now();
    plain_affine(plain.data(), in.data(), m);
    benchmark::ClobberMemory();
    const Clock::time_point t2 = Clock::now();
    // Rotation and general matrices have no cheaper loop, so for them this interval is practically
    // empty and minimal is not reported.
    if (kind == Kind::Identity) plain_copy(plain.data(), in.data());
    else if (kind == Kind::Translation) plain_add(plain.data(), in.data(), m);
    benchmark::ClobberMemory();
    const Clock::time_point t3 = Clock::now();
    own += seconds(t0, t1);
    affine += seconds(t1, t2);
    minimal += seconds(t2, t3);
  }
  // The library's results must be the plain ones, or the timing compares different work.
  plain_affine(plain.data(), in.data(), m);
  // The plain results were computed again just above because the copy or the additions may have
  // overwritten them. The tolerance grows with the size of the point: coordinates whose magnitudes
  // add up to 999 allow a summed difference of 1e-9 * 1000, or 1e-6.
  for (int i = 0; i < kPoints; ++i) {
    if (std::fabs(out[i].x - plain[i].x) + std::fabs(out[i].y - plain[i].y) + std::fabs(out[i].z - plain[i].z) >
        1e-9 * (1.0 + std::fabs(plain[i].x) + std::fabs(plain[i].y) + std::fabs(plain[i].z))) {
      state.SkipWithError("transform_point disagrees with the plain product");
      return;
    }
  }
  const double points = static_cast<double>(state.iterations()) * kPoints;
  state.counters["ns_per_point"] = own / points * 1e9;
  state.counters["time_ratio"] = own / affine;
  if (kind == Kind::Identity) state.counters["vs_copy"] = own / minimal;
  if (kind == Kind::Translation) state.counters["vs_add"] = own / minimal;
}

// Composition: the library's flag-guided product against the full 3x4 product.
__attribute__((noinline)) void plain_product(TransformMatrix& r, const TransformMatrix& first,
                                             const TransformMatrix& second) {
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 4; ++j) {
      // The product applies first and then second. Both matrices have an implied last row of 0 0 0
      // 1, so second's own translation enters only in column 3. With the translation (12.5, -3.25,
      // 7) first and the Z rotation second, r.m[0][3] is 100 + 0.8253 * 12.5 + 0.5646 * 3.25,
      // about 112.15. r must be neither operand, since its elements are written while theirs are
      // still being read.
      double sum = j == 3 ? second.m[i][3] : 0.0;
      for (int k = 0; k < 3; ++k) sum += second.m[i][k] * first.m[k][j];
      r.m[i][j] = sum;
    }
  }
}

void BM_matrix_multiply(benchmark::State& state, Kind first_kind, Kind second_kind) {
  constexpr int kProducts = 1024;
  TransformMatrix first = make_matrix(first_kind);
  TransformMatrix second = make_matrix(second_kind);
  benchmark::DoNotOptimize(first);
  benchmark::DoNotOptimize(second);
  std::vector<TransformMatrix> out(kProducts);
  double own = 0.0;
  double plain = 0.0;
  for (auto _ : state) {
    const Clock::time_point t0 = Clock::now();
    // The operands stay the same and only the destination changes, so each iteration times 1024
    // equal products for each side.
    for (TransformMatrix& r : out) matrix_multiply(r, first, second);
    benchmark::ClobberMemory();
    const Clock::time_point t1 = Clock::now();
    for (TransformMatrix& r : out) plain_product(r, first, second);
    benchmark::ClobberMemory();
    const Clock::time_point t2 = Clock::now();
    own += seconds(t0, t1);
    plain += seconds(t1, t2);
  }
  state.counters["ns_per_product"] = own / (static_cast<double>(state.iterations()) * kProducts) * 1e9;
  state.counters["time_ratio"] = own / plain;
}

// Nine repetitions are run and only their aggregates, such as the mean and median, are printed,
// which shows the spread of the ratio as well as its level.
BENCHMARK_CAPTURE(BM_transform_point, identity, Kind::Identity)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_transform_point, translation, Kind::Translation)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_transform_point, rotation_z, Kind::RotationZ)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_transform_point, general, Kind::General)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_matrix_multiply, translation_then_rotation_z, Kind::Translation, Kind::RotationZ)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_matrix_multiply, general_then_general, Kind::General, Kind::General)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace
}  // namespace tracery
