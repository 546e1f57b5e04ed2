// The handle table against a std::unordered_map on the same keys: adding, finding and walking a
// million dense handles, as a loaded drawing has them. Each iteration times both, so the ratio
// (table time over map time; below 1 the table is faster) compares like with like.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <unordered_map>
#include <vector>

#include "store/handle_table.h"

namespace {

using namespace tracery;
using Clock = std::chrono::steady_clock;
using Map = std::unordered_map<uint64_t, void*>;

constexpr uint64_t kHandles = 1000000;

Handle64 handle_of(uint64_t value) {
  return Handle64(static_cast<uint32_t>(value >> 32), static_cast<uint32_t>(value));
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void report(benchmark::State& state, double table, double map) {
  const double per = 1e9 / (static_cast<double>(kHandles) * static_cast<double>(state.iterations()));
  state.counters["table_ns_per_handle"] = table * per;
  state.counters["map_ns_per_handle"] = map * per;
  state.counters["time_ratio"] = table / map;
}

// A table and a map holding handles 1..kHandles, the map's values being the table's entries.
struct Filled {
  std::unique_ptr<HandleTable> table = std::make_unique<HandleTable>(nullptr);
  Map map;
  Filled() {
    for (uint64_t h = 1; h <= kHandles; ++h) {
      IdEntry* entry = nullptr;
      table->add(&entry, handle_of(h));
      map.emplace(h, entry);
    }
  }
};

void BM_HandleTableAdd(benchmark::State& state) {
  double table_time = 0, map_time = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    auto table = std::make_unique<HandleTable>(nullptr);
    for (uint64_t h = 1; h <= kHandles; ++h) {
      IdEntry* entry = nullptr;
      table->add(&entry, handle_of(h));
      benchmark::DoNotOptimize(entry);
    }
    table.reset();
    table_time += seconds_since(start);

    start = Clock::now();
    {
      Map map;
      for (uint64_t h = 1; h <= kHandles; ++h) map.emplace(h, reinterpret_cast<void*>(h));
      benchmark::DoNotOptimize(map);
    }
    map_time += seconds_since(start);
  }
  report(state, table_time, map_time);
}
BENCHMARK(BM_HandleTableAdd)->Unit(benchmark::kMillisecond)->Repetitions(5)->DisplayAggregatesOnly(true);

// Lookups in a shuffled order, as references are resolved while objects load.
void BM_HandleTableFind(benchmark::State& state) {
  Filled filled;
  std::vector<uint64_t> keys;
  keys.reserve(kHandles);
  for (uint64_t h = 1; h <= kHandles; ++h) keys.push_back(h);
  std::shuffle(keys.begin(), keys.end(), std::mt19937_64(42));
  double table_time = 0, map_time = 0;
  for (auto _ : state) {
    uintptr_t sum = 0;
    auto start = Clock::now();
    for (uint64_t key : keys) sum += reinterpret_cast<uintptr_t>(filled.table->find(handle_of(key)));
    table_time += seconds_since(start);
    benchmark::DoNotOptimize(sum);

    uintptr_t check = 0;
    start = Clock::now();
    for (uint64_t key : keys) {
      auto it = filled.map.find(key);
      check += reinterpret_cast<uintptr_t>(it == filled.map.end() ? nullptr : it->second);
    }
    map_time += seconds_since(start);
    benchmark::DoNotOptimize(check);
    if (sum != check) state.SkipWithError("table and map disagree");
  }
  report(state, table_time, map_time);
}
BENCHMARK(BM_HandleTableFind)->Unit(benchmark::kMillisecond)->Repetitions(5)->DisplayAggregatesOnly(true);

// A walk over every handle, as the save and the check pass make it (the map in its own order).
void BM_HandleTableIterate(benchmark::State& state) {
  Filled filled;
  HandleTableIterator it(filled.table.get());
  double table_time = 0, map_time = 0;
  for (auto _ : state) {
    uintptr_t sum = 0;
    auto start = Clock::now();
    for (it.start(); !it.done(); it.next()) sum += reinterpret_cast<uintptr_t>(it.current());
    table_time += seconds_since(start);
    benchmark::DoNotOptimize(sum);

    uintptr_t check = 0;
    start = Clock::now();
    for (const auto& [key, value] : filled.map) check += reinterpret_cast<uintptr_t>(value);
    map_time += seconds_since(start);
    benchmark::DoNotOptimize(check);
    if (sum != check) state.SkipWithError("table and map disagree");
  }
  report(state, table_time, map_time);
}
BENCHMARK(BM_HandleTableIterate)->Unit(benchmark::kMillisecond)->Repetitions(5)->DisplayAggregatesOnly(true);

}  // namespace
