// Echo of typed text in the command area: 10,000 characters typed into the raster driver's
// command line (kept, wrapped, scrolled and drawn with the built-in font, and written to the
// terminal side, here a sink that keeps nothing), against drawing the same glyphs once each in a
// plain loop into a raster of the same size, in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "display/raster_display_driver.h"
#include "foundation/base_services.h"
#include "platform/raster_font.h"
#include "platform/raster_surface.h"

namespace {

using namespace tracery;
using Clock = std::chrono::steady_clock;

constexpr int kCharacters = 10000;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void discard_output(const char*) {}

// Answers as a drafter types them: short ones, and now and then one longer than a row.
const std::string& typed_text() {
  static const std::string text = [] {
    const std::string words = "LINE 12.5,3.75 CIRCLE 2P 40,20 @10<45 ZOOM E MOVE L ";
    const int lengths[] = {12, 40, 300, 8, 80};
    std::string t;
    size_t w = 0;
    for (int line = 0; static_cast<int>(t.size()) < kCharacters; ++line) {
      for (int i = 0; i < lengths[line % 5] - 1 && static_cast<int>(t.size()) < kCharacters - 1; ++i)
        t.push_back(words[w++ % words.size()]);
      t.push_back('\n');
    }
    t.resize(kCharacters);
    return t;
  }();
  return text;
}

void BM_TypingIntoTheCommandArea(benchmark::State& state) {
  OutputSink previous = set_output_sink(discard_output);
  std::unique_ptr<DisplayDriver> driver(open_raster_display_driver("1024x768"));
  const std::string& text = typed_text();
  RasterSurface baseline;
  baseline.resize(1024, 768);
  const int columns = (1024 - 4) / kTextCellWidth, rows = 768 / kTextCellHeight;
  double ours = 0, raw = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    for (char c : text) {
      if (c == '\n') driver->endPromptLine();
      else driver->commandLineChar(static_cast<unsigned char>(c));
    }
    ours += seconds_since(start);
    start = Clock::now();
    int cell = 0;
    for (char c : text) {
      if (c == '\n') continue;
      draw_text_cell(baseline, 2 + (cell % columns) * kTextCellWidth, ((cell / columns) % rows) * kTextCellHeight,
                     static_cast<unsigned char>(c), 7, 0);
      ++cell;
    }
    raw += seconds_since(start);
    benchmark::DoNotOptimize(baseline.pixels().data());
  }
  driver->close();
  driver.reset();
  set_output_sink(previous);
  state.counters["characters_per_s"] = kCharacters * static_cast<double>(state.iterations()) / ours;
  state.counters["time_ratio"] = ours / raw;
}
BENCHMARK(BM_TypingIntoTheCommandArea)->Unit(benchmark::kMillisecond)->Repetitions(3)->DisplayAggregatesOnly(true);

}  // namespace
