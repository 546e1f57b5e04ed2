// The stream serializer against memcpy of the same bytes: raw transfers in pieces of a given
// size and typed transfers of reals, each with the running check value off and on. The stream
// is a temporary file, rewound before every pass, so the serializer pays for the stream layer as
// it does when it writes a drawing file. Each iteration times both, and time_ratio (serializer
// time over memcpy time, lower is better) compares like with like.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/base_services.h"
#include "serialization/stream_serializer.h"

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

// A temporary file holding kBytes, for the passes to overwrite or read back.
class TempStream {
 public:
  TempStream() {
    const std::string dir = std::filesystem::temp_directory_path().string();
    if (open_temp_file(&stream_, dir.c_str(), "ssbench", "tmp", 0) != 0) stream_ = nullptr;
    if (stream_) {
      std::vector<uint8_t> zero(kBytes);
      write_records(zero.data(), 1, zero.size(), stream_);
      stream_seek(stream_, 0, 0);
    }
  }
  ~TempStream() { close_temp_stream(stream_); }
  Stream* get() const { return stream_; }

 private:
  Stream* stream_ = nullptr;
};

double time_memcpy(const uint8_t* source, uint8_t* target, size_t piece) {
  auto start = Clock::now();
  for (size_t at = 0; at < kBytes; at += piece) std::memcpy(target + at, source + at, piece);
  benchmark::ClobberMemory();
  return seconds_since(start);
}

// Starts or stops the check value for a pass.
void set_check(StreamSerializer& s, bool on) {
  if (on) s.filingContext()->startCheck();
  else s.filingContext()->stopCheck();
}

// Raw write: range(0) bytes a piece; range(1) 1 runs the check value.
void BM_StreamSerializerRawWrite(benchmark::State& state) {
  const auto piece = static_cast<size_t>(state.range(0));
  const bool check = state.range(1) != 0;
  std::vector<uint64_t> data = make_data();
  const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
  std::vector<uint8_t> target(kBytes);
  TempStream file;
  if (!file.get()) {
    state.SkipWithError("no temporary file");
    return;
  }
  StreamSerializer s(file.get());
  double serializer = 0, plain = 0;
  for (auto _ : state) {
    s.seek(0, 0);
    set_check(s, check);
    auto start = Clock::now();
    for (size_t at = 0; at < kBytes; at += piece) s.writeRaw(bytes + at, static_cast<int32_t>(piece));
    s.flush();  // every byte written reaches the file within the timing
    stream_flush(file.get());
    serializer += seconds_since(start);
    plain += time_memcpy(bytes, target.data(), piece);
  }
  if (s.status() != StatusOk) state.SkipWithError("write failed");
  benchmark::DoNotOptimize(s.filingContext()->checkValue());
  report(state, serializer, plain);
}
BENCHMARK(BM_StreamSerializerRawWrite)->ArgsProduct({{512, 16384}, {0, 1}});

// Raw read of what a write put there: range(0) bytes a piece; range(1) 1 runs the check value.
void BM_StreamSerializerRawRead(benchmark::State& state) {
  const auto piece = static_cast<size_t>(state.range(0));
  const bool check = state.range(1) != 0;
  std::vector<uint64_t> data = make_data();
  const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
  std::vector<uint8_t> out(kBytes), target(kBytes);
  TempStream file;
  if (!file.get()) {
    state.SkipWithError("no temporary file");
    return;
  }
  StreamSerializer s(file.get());
  s.writeRaw(bytes, static_cast<int32_t>(kBytes));
  stream_flush(file.get());
  double serializer = 0, plain = 0;
  for (auto _ : state) {
    s.seek(0, 0);
    set_check(s, check);
    auto start = Clock::now();
    for (size_t at = 0; at < kBytes; at += piece) s.readRaw(out.data() + at, static_cast<int32_t>(piece));
    benchmark::ClobberMemory();
    serializer += seconds_since(start);
    plain += time_memcpy(bytes, target.data(), piece);
  }
  if (s.status() != StatusOk || std::memcmp(out.data(), bytes, kBytes) != 0) state.SkipWithError("read back differs");
  report(state, serializer, plain);
}
BENCHMARK(BM_StreamSerializerRawRead)->ArgsProduct({{512, 16384}, {0, 1}});

// Typed writes of reals, one stream call each (how filers write fields), against memcpy of the
// same doubles one by one; range(0) 1 runs the check value.
void BM_StreamSerializerRealWrite(benchmark::State& state) {
  const bool check = state.range(0) != 0;
  std::vector<uint64_t> data = make_data();
  std::vector<double> reals(data.size());
  std::memcpy(reals.data(), data.data(), kBytes);
  std::vector<uint8_t> target(kBytes);
  TempStream file;
  if (!file.get()) {
    state.SkipWithError("no temporary file");
    return;
  }
  StreamSerializer s(file.get());
  double serializer = 0, plain = 0;
  for (auto _ : state) {
    s.seek(0, 0);
    set_check(s, check);
    auto start = Clock::now();
    for (double value : reals) s.writeReal(value);
    s.flush();
    stream_flush(file.get());
    serializer += seconds_since(start);
    plain += time_memcpy(reinterpret_cast<const uint8_t*>(reals.data()), target.data(), sizeof(double));
  }
  if (s.status() != StatusOk) state.SkipWithError("write failed");
  report(state, serializer, plain);
}
BENCHMARK(BM_StreamSerializerRealWrite)->Arg(0)->Arg(1);

// Typed reads of reals back from the stream; range(0) 1 runs the check value.
void BM_StreamSerializerRealRead(benchmark::State& state) {
  const bool check = state.range(0) != 0;
  std::vector<uint64_t> data = make_data();
  const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
  std::vector<double> reals(data.size());
  std::vector<uint8_t> target(kBytes);
  TempStream file;
  if (!file.get()) {
    state.SkipWithError("no temporary file");
    return;
  }
  StreamSerializer s(file.get());
  s.writeRaw(bytes, static_cast<int32_t>(kBytes));
  stream_flush(file.get());
  double serializer = 0, plain = 0;
  for (auto _ : state) {
    s.seek(0, 0);
    set_check(s, check);
    auto start = Clock::now();
    for (double& value : reals) s.readReal(&value);
    benchmark::ClobberMemory();
    serializer += seconds_since(start);
    plain += time_memcpy(bytes, target.data(), sizeof(double));
  }
  if (s.status() != StatusOk || std::memcmp(reals.data(), bytes, kBytes) != 0) state.SkipWithError("read back differs");
  report(state, serializer, plain);
}
BENCHMARK(BM_StreamSerializerRealRead)->Arg(0)->Arg(1);

}  // namespace
