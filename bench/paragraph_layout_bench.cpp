// Laying out a wrapped paragraph text of N words against a plain loop that measures the same
// words with text_extents in the same font (time_ratio: the layout's time over the loop's).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "annotation/font_services.h"
#include "annotation/glyph_interpreter.h"
#include "annotation/text_entity_services.h"
#include "annotation/text_output.h"
#include "entities/paragraph_layout.h"
#include "foundation/base_services.h"
#include "bridge/table_buffers.h"
#include "model/objects/database_impl.h"
#include "model/objects/impl_dispatcher.h"
#include "model/objects/object_module.h"

namespace {

using namespace tracery;
using Clock = std::chrono::steady_clock;

// The ten words repeat in order, so word 10 is "wall" again and n = 100 holds each word ten times.
std::vector<std::string> make_words(int n) {
  const char* words[] = {"wall", "door", "frame", "window", "sill", "lintel", "beam", "joist", "stud", "plate"};
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.emplace_back(words[i % 10]);
  return out;
}

void BM_ParagraphRelayout(benchmark::State& state) {
  // The benchmark library may call this function several times, for each argument and while it
  // settles the iteration count; the static makes the setup run once, and the database then stays
  // for the whole process.
  static DatabaseFacade* database = [] {
    module_start();
    set_output_sink([](const char*) {});
    install_text_entity_services();
    return new_database_facade();
  }();
  const std::vector<std::string> words = make_words(static_cast<int>(state.range(0)));
  std::string contents;
  for (const std::string& w : words) contents += w + " ";
  FormattedTextBuffer text;
  ObjectId style;
  database->databaseImpl()->currentTextStyleId(&style);
  text.setStyle(style);
  text.setText(contents.c_str());
  ParagraphFrame frame;
  frame.width = 40.0;
  double height = 0.0, width = 0.0;
  char font[260] = "";
  copy_text_bounded(font, kDefaultCoreFontName, sizeof font - 1);
  double ours = 0.0, baseline = 0.0, sink = 0.0;
  for (auto _ : state) {
    auto start = Clock::now();
    // The same buffer is laid out again in each iteration, so from the second one on it starts
    // from text that already went through a layout.
    relayout_paragraph(text, frame, &height, &width);
    ours += std::chrono::duration<double>(Clock::now() - start).count();
    start = Clock::now();
    // Loading the font is inside the timed span, so the baseline pays for it once per pass, not
    // once per word.
    load_font_by_name(font, sizeof font, 1, 0);
    for (const std::string& w : words) {
      text_extents(w.c_str(), 1.0, 1, static_cast<int>(w.size()), 1);
      // The measurement is picked up from shared state before the next word's call; summing it
      // keeps the result in use.
      sink += g_text_output.extents[1];
    }
    baseline += std::chrono::duration<double>(Clock::now() - start).count();
  }
  benchmark::DoNotOptimize(sink);
  benchmark::DoNotOptimize(height);
  // lastLine() is an index, so a last line of 4 means 5 lines.
  state.counters["lines"] = text.lastLine() + 1;
  state.counters["time_ratio"] = ours / baseline;  // ours over the baseline, lower is better
}
BENCHMARK(BM_ParagraphRelayout)->Arg(100)->Arg(1000);

}  // namespace
