// The plot's vector stream: coding the deferred vectors of a pass and replaying them, against
// storing and reading the same vectors as raw 8-byte records. Also the merge store filing and
// replaying one pass of vectors against the same raw round trip, handed in runs and one by one.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "output/plot_engine.h"
#include "output/vector_merge_store.h"

namespace {

using namespace tracery;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Vec {
  std::int32_t x1, y1, x2, y2;
};

// Short connected strokes like a regenerated curve, with an occasional jump.
std::vector<Vec> typical_vectors(std::size_t n) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> step(-40, 40), jump(0, 60000);
  std::vector<Vec> out;
  std::int32_t x = 30000, y = 30000;
  for (std::size_t i = 0; i < n; ++i) {
    if (i % 64 == 0) {
      x = jump(rng);
      y = jump(rng);
    }
    const std::int32_t nx = std::clamp(x + step(rng), 0, 65535), ny = std::clamp(y + step(rng), 0, 65535);
    out.push_back({x, y, nx, ny});
    x = nx;
    y = ny;
  }
  return out;
}

long g_sink = 0;
int sink_hook(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
  g_sink += x1 ^ y1 ^ x2 ^ y2;
  return 0;
}
int sink_merge(int, std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
  g_sink += x1 ^ y1 ^ x2 ^ y2;
  return 0;
}

double raw_round_trip(const std::vector<Vec>& vectors) {
  const auto start = Clock::now();
  std::vector<std::uint8_t> bytes(vectors.size() * 8);
  for (std::size_t i = 0; i < vectors.size(); ++i) {
    const std::uint16_t v[4] = {static_cast<std::uint16_t>(vectors[i].x1), static_cast<std::uint16_t>(vectors[i].y1),
                                static_cast<std::uint16_t>(vectors[i].x2), static_cast<std::uint16_t>(vectors[i].y2)};
    std::memcpy(bytes.data() + 8 * i, v, 8);
  }
  for (std::size_t i = 0; i < vectors.size(); ++i) {
    std::uint16_t v[4];
    std::memcpy(v, bytes.data() + 8 * i, 8);
    sink_hook(v[0], v[1], v[2], v[3]);
  }
  benchmark::DoNotOptimize(bytes.data());
  return seconds_since(start);
}

void BM_PlotVectorStream(benchmark::State& state) {
  const std::vector<Vec> vectors = typical_vectors(static_cast<std::size_t>(state.range(0)));
  double ours = 0, raw = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    VectorStream s;
    for (const Vec& v : vectors) encode_vector(s, 1, v.x1, v.y1, v.x2, v.y2);
    decode_vector_stream(s.bytes.data(), s.bytes.size(), sink_hook);
    ours += seconds_since(start);
    bytes = s.bytes.size();
    raw += raw_round_trip(vectors);
  }
  benchmark::DoNotOptimize(g_sink);
  state.counters["bytes_per_vector"] = static_cast<double>(bytes) / static_cast<double>(vectors.size());
  state.counters["time_ratio"] = ours / raw;
}
BENCHMARK(BM_PlotVectorStream)->Arg(100000)->Unit(benchmark::kMillisecond)->Repetitions(3)->DisplayAggregatesOnly(true);

// One pass filed and replayed through the merge store against the raw round trip of the same
// vectors: handed in runs of run vectors through the batched call, or one a call (run 0).
void merge_store_pass(benchmark::State& state, std::size_t run) {
  const std::vector<Vec> vectors = typical_vectors(static_cast<std::size_t>(state.range(0)));
  std::vector<PlotVector> batch(run);
  double ours = 0, raw = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    begin_vector_store(sink_merge, 0, 0, 65535, 65535, 5, 1);
    if (run == 0) {
      for (const Vec& v : vectors) store_plot_vector(1, v.x1, v.y1, v.x2, v.y2);
    } else {
      for (std::size_t at = 0; at < vectors.size(); at += run) {
        const std::size_t n = std::min(run, vectors.size() - at);
        for (std::size_t i = 0; i < n; ++i) {
          const Vec& v = vectors[at + i];
          batch[i] = PlotVector{1, v.x1, v.y1, v.x2, v.y2};
        }
        store_plot_vectors(batch.data(), n);
      }
    }
    replay_vector_store();
    close_vector_store();
    ours += seconds_since(start);
    raw += raw_round_trip(vectors);
  }
  benchmark::DoNotOptimize(g_sink);
  state.counters["time_ratio"] = ours / raw;
}

void BM_VectorMergeStore(benchmark::State& state) { merge_store_pass(state, 256); }
BENCHMARK(BM_VectorMergeStore)->Arg(20000)->Unit(benchmark::kMillisecond)->Repetitions(5)->DisplayAggregatesOnly(true);

// The same pass handed one vector a call, as the plot's vector hook hands it.
void BM_VectorMergeStoreOneByOne(benchmark::State& state) { merge_store_pass(state, 0); }
BENCHMARK(BM_VectorMergeStoreOneByOne)->Arg(20000)->Unit(benchmark::kMillisecond)->Repetitions(5)->DisplayAggregatesOnly(true);

}  // namespace
