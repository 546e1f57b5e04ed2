// The handle map of a copy: adding 100,000 old -> new pairs and looking each up again, against
// a raw write of the same 24-byte records to a scratch stream of the work directory and a read
// of them back. Each iteration times both.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>

#include "foundation/file_search.h"
#include "platform/file_streams.h"
#include "files/handle_map.h"

namespace {

using namespace tracery;
using Clock = std::chrono::steady_clock;

void handle_bytes(uint64_t value, uint8_t out[8]) {
  for (int i = 0; i < 8; ++i) out[7 - i] = static_cast<uint8_t>(value >> (8 * i));
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void BM_HandleMapAddLookup(benchmark::State& state) {
  const int64_t count = state.range(0);
  double map_time = 0;
  double raw_time = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    if (create_handle_map() != 0) {
      state.SkipWithError("no map");
      return;
    }
    uint8_t from[8];
    uint8_t to[8];
    // Handles of a drawing come in runs: the old ones from 0x100 up, the new ones elsewhere.
    for (int64_t i = 0; i < count; ++i) {
      handle_bytes(0x100 + static_cast<uint64_t>(i), from);
      handle_bytes(0x900000 + static_cast<uint64_t>(i), to);
      if (handle_map_add(from, to, 1) != 0) state.SkipWithError("add failed");
    }
    int64_t found = 0;
    for (int64_t i = 0; i < count; ++i) {
      handle_bytes(0x100 + static_cast<uint64_t>(i), from);
      found += handle_map_lookup(from, to);
    }
    close_handle_map();
    map_time += seconds_since(start);
    if (found != count) state.SkipWithError("a handle was not found");

    start = Clock::now();
    Stream* raw = open_work_file("handleraw", kWorkStreamMode, 0);
    if (!raw) {
      state.SkipWithError("no stream");
      return;
    }
    uint8_t record[kHandleMapRecordSize] = {};
    for (int64_t i = 0; i < count; ++i) {
      handle_bytes(0x100 + static_cast<uint64_t>(i), record);
      handle_bytes(0x900000 + static_cast<uint64_t>(i), record + 8);
      write_records(record, sizeof record, 1, raw);
    }
    stream_seek(raw, 0, 0);
    int64_t read = 0;
    for (int64_t i = 0; i < count; ++i) read += static_cast<int64_t>(read_records(record, sizeof record, 1, raw));
    stream_close(raw);
    raw_time += seconds_since(start);
    benchmark::DoNotOptimize(read);
  }
  state.counters["map_ms"] = map_time * 1e3 / static_cast<double>(state.iterations());
  state.counters["raw_ms"] = raw_time * 1e3 / static_cast<double>(state.iterations());
  state.counters["time_ratio"] = map_time / raw_time;
}
BENCHMARK(BM_HandleMapAddLookup)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
