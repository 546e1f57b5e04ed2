// The memory serializer against memcpy of the same bytes: bulk writes and reads of aligned data
// in pieces of a given size, and typed writes and reads of reals. Each iteration times both, so
// time_ratio (serializer time over memcpy time, lower is better) compares like with like.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include "serialization/memory_serializer.h"

namespace {

using namespace tracery;
using Clock = std::chrono::steady_clock;

constexpr size_t kBytes = 4 << 20;

std::vector<uint64_t> make_data() {
  std::vector<uint64_t> data(kBytes / sizeof(uint64_t));
  uint64_t x = 88172645463325252ull;
  for (uint64_t& word : data) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    word = x;
  }
  return data;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void report(benchmark::State& state, double serializer, double plain) {
  const double mb = static_cast<double>(kBytes) * static_cast<double>(state.iterations()) / 1e6;
  state.counters["serializer_MBps"] = mb / serializer;
  state.counters["memcpy_MBps"] = mb / plain;
  state.counters["time_ratio"] = serializer / plain;
}

// A place for kBytes in storage at the same offset within a 4 KB page as model: a copy's speed
// depends on how its source and target lie relative to each other, so the baseline copies
// between buffers that lie as the serializer's do.
uint8_t* placed_like(const uint8_t* model, std::vector<uint8_t>& storage) {
  storage.assign(kBytes + 8192, 0);
  const uintptr_t base = reinterpret_cast<uintptr_t>(storage.data());
  const uintptr_t want = reinterpret_cast<uintptr_t>(model) & 4095;
  return storage.data() + ((want - base) & 4095);
}

// memcpy of the data into a buffer in pieces of the given size.
double time_memcpy(const uint8_t* source, uint8_t* target, size_t piece) {
  auto start = Clock::now();
  for (size_t at = 0; at < kBytes; at += piece) std::memcpy(target + at, source + at, piece);
  benchmark::ClobberMemory();
  return seconds_since(start);
}

// Bulk write: range(0) bytes a piece. With range(1) 0 the serializer is rewound between runs
// (its block is already large); with 1 it is reset, so each run grows the block again.
void BM_MemorySerializerBulkWrite(benchmark::State& state) {
  const size_t piece = static_cast<size_t>(state.range(0));
  const bool regrow = state.range(1) != 0;
  std::vector<uint64_t> data = make_data();
  const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
  MemorySerializer s;
  s.writeBytes(bytes, static_cast<int32_t>(kBytes));  // the block at its full size
  std::vector<uint8_t> storage;
  uint8_t* target = placed_like(s.buffer().data(), storage);
  double serializer = 0, plain = 0;
  for (auto _ : state) {
    if (regrow) s.reset();
    else s.rewind();
    auto start = Clock::now();
    for (size_t at = 0; at < kBytes; at += piece) s.writeBytes(bytes + at, static_cast<int32_t>(piece));
    benchmark::ClobberMemory();
    serializer += seconds_since(start);
    plain += time_memcpy(bytes, target, piece);
    if (s.status() != StatusOk) state.SkipWithError("write failed");
  }
  report(state, serializer, plain);
}
BENCHMARK(BM_MemorySerializerBulkWrite)
    ->Args({64, 0})->Args({4096, 0})->Args({4096, 1})
    ->Repetitions(5)->DisplayAggregatesOnly(true);

void BM_MemorySerializerBulkRead(benchmark::State& state) {
  const size_t piece = static_cast<size_t>(state.range(0));
  std::vector<uint64_t> data = make_data();
  const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
  std::vector<uint8_t> target(kBytes);
  MemorySerializer s;
  s.writeBytes(bytes, static_cast<int32_t>(kBytes));
  double serializer = 0, plain = 0;
  for (auto _ : state) {
    s.rewind();
    auto start = Clock::now();
    for (size_t at = 0; at < kBytes; at += piece) s.readBytes(target.data() + at, static_cast<int32_t>(piece));
    benchmark::ClobberMemory();
    serializer += seconds_since(start);
    if (s.status() != StatusOk || std::memcmp(target.data(), bytes, kBytes) != 0) state.SkipWithError("read failed");
    plain += time_memcpy(s.buffer().data(), target.data(), piece);
  }
  report(state, serializer, plain);
}
BENCHMARK(BM_MemorySerializerBulkRead)->Arg(64)->Arg(4096)->Repetitions(5)->DisplayAggregatesOnly(true);

// One real a transfer, as object filers move coordinates; the baseline copies the same bytes
// eight at a time.
void BM_MemorySerializerTypedReals(benchmark::State& state) {
  std::vector<uint64_t> data = make_data();
  std::vector<double> reals(data.size());
  std::memcpy(reals.data(), data.data(), kBytes);
  std::vector<double> back(reals.size());
  std::vector<uint8_t> target(kBytes);
  MemorySerializer s;
  double serializer = 0, plain = 0;
  for (auto _ : state) {
    s.rewind();
    auto start = Clock::now();
    for (double r : reals) s.writeReal(r);
    s.rewind();
    for (double& r : back) s.readReal(&r);
    benchmark::ClobberMemory();
    serializer += seconds_since(start);
    if (s.status() != StatusOk || std::memcmp(back.data(), reals.data(), kBytes) != 0) state.SkipWithError("round trip failed");
    start = Clock::now();
    for (size_t at = 0; at < kBytes; at += 8) std::memcpy(target.data() + at, reinterpret_cast<const uint8_t*>(reals.data()) + at, 8);
    benchmark::ClobberMemory();
    for (size_t at = 0; at < kBytes; at += 8) std::memcpy(reinterpret_cast<uint8_t*>(back.data()) + at, target.data() + at, 8);
    benchmark::ClobberMemory();
    plain += seconds_since(start);
  }
  report(state, serializer, plain);
}
BENCHMARK(BM_MemorySerializerTypedReals)->Unit(benchmark::kMillisecond)->Repetitions(5)->DisplayAggregatesOnly(true);

}  // namespace
