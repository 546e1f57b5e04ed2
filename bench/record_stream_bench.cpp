// Checked record transfer against plain buffered transfer of the same bytes through the same
// stream layer. Each iteration times both passes, so the ratio (time_ratio: checked time over
// plain time) compares like with like.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "foundation/base_services.h"
#include "foundation/record_stream.h"

namespace {

using namespace tracery;
using Clock = std::chrono::steady_clock;

// 4194304 bytes, a multiple of every record size used: 524288 records of 8 bytes, 16384 of 256 or
// 64 of 65536. A size that does not divide it would leave a tail unread, and the stored check
// value, which covers the whole section, would not match.
constexpr size_t kSectionBytes = 4 << 20;

// A linear congruential generator with a fixed seed gives the same bytes in every run. Each byte
// comes from bits 16 to 23, since the low bits of such a generator repeat after short periods; the
// unsigned product wraps by definition.
std::vector<uint8_t> make_data() {
  std::vector<uint8_t> data(kSectionBytes);
  uint32_t x = 12345;
  for (uint8_t& b : data) {
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>(x >> 16);
  }
  return data;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// plain and checked are seconds summed over all iterations, so the megabytes are summed too: ten
// iterations move 41.9 MB a side, and 0.02 s gives about 2097 MB/s. The byte total is doubled
// because an iteration passes the section twice.
void report(benchmark::State& state, double plain, double checked) {
  const double mb = static_cast<double>(kSectionBytes) * static_cast<double>(state.iterations()) / 1e6;
  state.counters["plain_MBps"] = mb / plain;
  state.counters["checked_MBps"] = mb / checked;
  state.counters["time_ratio"] = checked / plain;  // ours over the baseline, lower is better
  state.SetBytesProcessed(static_cast<int64_t>(kSectionBytes) * 2 * state.iterations());
}

void BM_CheckedWrite(benchmark::State& state) {
  const size_t record = static_cast<size_t>(state.range(0));
  const size_t count = kSectionBytes / record;
  std::vector<uint8_t> data = make_data();
  Stream* stream = nullptr;
  if (open_temp_file(&stream, nullptr, "bench", "bin", 0) != 0) {
    state.SkipWithError("cannot create a work file");
    return;
  }
  double plain = 0, checked = 0;
  for (auto _ : state) {
    // Each pass starts from a truncated stream, so the second does not write behind the first; the
    // truncation is done before the clock starts.
    stream_truncate(stream);
    auto start = Clock::now();
    for (size_t i = 0; i < count; ++i) write_records(data.data() + i * record, record, 1, stream);
    // The flush is timed in both passes, so bytes still sitting in the buffer are paid for by the
    // pass that wrote them.
    stream_flush(stream);
    plain += seconds_since(start);

    stream_truncate(stream);
    start = Clock::now();
    // The running check is started before the first record and its value stored after the last
    // one, which puts it directly behind the data.
    crc_start();
    for (size_t i = 0; i < count; ++i) crc_write(data.data() + i * record, record, 1, stream);
    crc_store_value(stream);
    stream_flush(stream);
    checked += seconds_since(start);
  }
  report(state, plain, checked);
  close_temp_stream(stream);
}

void BM_CheckedRead(benchmark::State& state) {
  const size_t record = static_cast<size_t>(state.range(0));
  const size_t count = kSectionBytes / record;
  std::vector<uint8_t> data = make_data();
  std::vector<uint8_t> buffer(kSectionBytes);
  Stream* stream = nullptr;
  if (open_temp_file(&stream, nullptr, "bench", "bin", 0) != 0) {
    state.SkipWithError("cannot create a work file");
    return;
  }
  // The section is written once, as single bytes, and later read back in records. A zero verdict
  // therefore also shows that the check depends on the bytes and not on how the calls divide them.
  crc_start();
  crc_write(data.data(), 1, data.size(), stream);
  crc_store_value(stream);
  stream_flush(stream);
  double plain = 0, checked = 0;
  for (auto _ : state) {
    stream_seek(stream, 0, 0);
    auto start = Clock::now();
    size_t got = 0;
    // Each call asks for one record, so got counts records, not bytes: a full pass in records of
    // 256 ends at 16384. This pass stops before the stored check value.
    for (size_t i = 0; i < count; ++i) got += read_records(buffer.data() + i * record, record, 1, stream);
    plain += seconds_since(start);
    benchmark::DoNotOptimize(buffer.data());
    if (got != count) {
      state.SkipWithError("plain read came short");
      break;
    }

    stream_seek(stream, 0, 0);
    start = Clock::now();
    crc_start();
    got = 0;
    for (size_t i = 0; i < count; ++i) got += crc_read(buffer.data() + i * record, record, 1, stream);
    // Has to follow the last record at once, because the stored value is the next thing in the
    // stream. It belongs to the checked pass and is timed with it.
    int verdict = crc_verify_value(stream, nullptr);
    checked += seconds_since(start);
    if (got != count || verdict != 0) {
      state.SkipWithError("checked read came short or its check value does not match");
      break;
    }
  }
  report(state, plain, checked);
  close_temp_stream(stream);
}

// Record sizes: a header field, a table record, a large block.
BENCHMARK(BM_CheckedWrite)->Arg(8)->Arg(256)->Arg(65536)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckedRead)->Arg(8)->Arg(256)->Arg(65536)->Unit(benchmark::kMillisecond);

}  // namespace
