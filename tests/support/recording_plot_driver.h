#pragma once
// An output device for tests: records every pen selection, move and draw as text lines.
#include <cstdint>
#include <string>
#include <vector>

#include "output/plot_driver.h"

namespace tracery::testing {

struct RecordingPlotDevice {
  std::vector<std::string> calls;
  int fail_after = -1;  // draws left before a draw fails (-1 never)
  int begun = 0;
  int ended = -1;  // the completed argument of end_plot

  static int begin(void* c) {
    static_cast<RecordingPlotDevice*>(c)->begun = 1;
    return 0;
  }
  static int end(void* c, int completed) {
    static_cast<RecordingPlotDevice*>(c)->ended = completed;
    return 0;
  }
  static int pen(void* c, int p) {
    static_cast<RecordingPlotDevice*>(c)->calls.push_back("P" + std::to_string(p));
    return 0;
  }
  static int move(void* c, std::int32_t x, std::int32_t y) {
    static_cast<RecordingPlotDevice*>(c)->calls.push_back("M" + std::to_string(x) + "," + std::to_string(y));
    return 0;
  }
  static int draw(void* c, std::int32_t x, std::int32_t y) {
    auto* d = static_cast<RecordingPlotDevice*>(c);
    if (d->fail_after == 0) return -1;
    if (d->fail_after > 0) --d->fail_after;
    d->calls.push_back("D" + std::to_string(x) + "," + std::to_string(y));
    return 0;
  }
  PlotDriver driver() {
    PlotDriver d;
    d.begin_plot = begin;
    d.end_plot = end;
    d.select_pen = pen;
    d.move = move;
    d.draw = draw;
    d.context = this;
    return d;
  }
  // The calls without pen selections.
  std::vector<std::string> strokes() const {
    std::vector<std::string> out;
    for (const auto& c : calls)
      if (c[0] != 'P') out.push_back(c);
    return out;
  }
};

}  // namespace tracery::testing
