// Converting an outline font against a raw pass over the same file that applies the two
// decryptions to its encrypted part (time_ratio: conversion time over the raw pass's).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "../tests/support/outline_font_maker.h"
#include "annotation/outline_font.h"
#include "foundation/base_services.h"

namespace {

using namespace tracery;
using Clock = std::chrono::steady_clock;

// A font of the printable characters, each glyph a few lines and curves.
std::vector<uint8_t> make_font() {
  testing::OutlineFontSpec spec;
  for (int code = 33; code < 127; ++code) {
    testing::Charstring c;
    c.n(0).n(600).op(testing::cs::kHsbw).n(50 + code).n(0).op(testing::cs::kRmoveto);
    for (int i = 0; i < 6; ++i) {
      c.n(40).n(100).op(testing::cs::kRlineto);
      c.n(30).n(60).n(40).n(-20).n(10).n(-120).op(testing::cs::kRrcurveto);
    }
    c.op(testing::cs::kClosepath).op(testing::cs::kEndchar);
    spec.glyphs.emplace_back(standard_glyph_name(code), c.bytes);
  }
  return testing::make_outline_font(spec);
}

// The baseline: every byte after the first segment through the eexec and charstring decryptions.
unsigned raw_pass(const std::vector<uint8_t>& file) {
  uint16_t eexec = 55665, charstring = 4330;
  unsigned sum = 0;
  for (size_t i = 6; i < file.size(); ++i) {
    const uint8_t c = file[i];
    const uint8_t p = static_cast<uint8_t>(c ^ (eexec >> 8));
    eexec = static_cast<uint16_t>((c + eexec) * 52845u + 22719u);
    const uint8_t q = static_cast<uint8_t>(p ^ (charstring >> 8));
    charstring = static_cast<uint16_t>((p + charstring) * 52845u + 22719u);
    sum += q;
  }
  return sum;
}

void BM_ConvertOutlineFont(benchmark::State& state) {
  set_output_sink([](const char*) {});
  const std::vector<uint8_t> file = make_font();
  double ours = 0.0, baseline = 0.0;
  for (auto _ : state) {
    auto start = Clock::now();
    OutlineFontResult result;
    const int converted = convert_outline_font(file.data(), file.size(), "bench.pfb", result);
    benchmark::DoNotOptimize(converted);
    benchmark::DoNotOptimize(result.image.data());
    ours += std::chrono::duration<double>(Clock::now() - start).count();
    start = Clock::now();
    // The raw pass is short beside a conversion; it runs as often as it takes to be timed well.
    for (int i = 0; i < 16; ++i) benchmark::DoNotOptimize(raw_pass(file));
    baseline += std::chrono::duration<double>(Clock::now() - start).count() / 16.0;
  }
  state.counters["time_ratio"] = ours / baseline;  // ours over the baseline, lower is better
  state.SetBytesProcessed(static_cast<int64_t>(file.size()) * state.iterations());
  set_output_sink(nullptr);
}
BENCHMARK(BM_ConvertOutlineFont);

}  // namespace
