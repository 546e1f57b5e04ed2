// The undo journal against the same bytes written and read raw. 1,000,000 before-images of
// 64 variables (16-bit and 64-bit, in turn) are recorded and then walked back, restoring each;
// the baseline writes the same record bytes to a private temporary file through the same
// stream layer, one write a record, and reads them back, one read a record. The counter
// time_ratio is the journal's time over the baseline's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "foundation/base_services.h"
#include "foundation/file_search.h"
#include "foundation/text_utils.h"
#include "model/undo/undo_journal.h"

namespace {

using namespace tracery;
using Clock = std::chrono::steady_clock;

constexpr int kImages = 1000000;
constexpr int kVariables = 32;

int16_t g_shorts[kVariables];
double g_reals[kVariables];

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Bytes of one record: tag, id, size, the data, the back pointer.
size_t record_bytes(int i) { return 2 + 4 + 2 + (i % 2 ? sizeof(double) : sizeof(int16_t)) + 4; }

double time_raw() {
  Stream* stream = create_temp_file_in(nullptr, "undobase", "w+b", 0);
  if (!stream) return -1;
  uint8_t bytes[32] = {1, 2, 3};
  auto start = Clock::now();
  for (int i = 0; i < kImages; ++i) write_records(bytes, 1, record_bytes(i), stream);
  stream_seek(stream, 0, 0);
  size_t read = 0;
  for (int i = 0; i < kImages; ++i) read += read_records(bytes, 1, record_bytes(i), stream);
  const double seconds = seconds_since(start);
  benchmark::DoNotOptimize(read);
  close_temp_stream_and_null(stream);
  return seconds;
}

void BM_BeforeImagesWrittenAndWalkedBack(benchmark::State& state) {
  double journal = 0, raw = 0;
  for (auto _ : state) {
    reset_undo_journal_state();
    set_undo_mode(2);
    auto start = Clock::now();
    for (int i = 0; i < kImages; ++i) {
      const int v = (i / 2) % kVariables;
      if (i % 2) {
        record_undo(0, &g_reals[v], sizeof g_reals[v], 0);
        g_reals[v] += 1.0;
      } else {
        record_undo(0, &g_shorts[v], sizeof g_shorts[v], 0);
        ++g_shorts[v];
      }
    }
    int refused = 0;
    const Status status = undo_journal_walk_back(0, &refused);
    journal += seconds_since(start);
    if (status != StatusOk || g_reals[0] != 0.0 || g_shorts[kVariables - 1] != 0)
      state.SkipWithError("the walk did not restore the first values");
    raw += time_raw();
  }
  reset_undo_journal_state();
  state.counters["images_per_s"] = kImages * static_cast<double>(state.iterations()) / journal;
  state.counters["time_ratio"] = journal / raw;
}
BENCHMARK(BM_BeforeImagesWrittenAndWalkedBack)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
