// Fuzzes the plot's records read back from outside the running plot: the stored plot settings
// (exactly 487 bytes, anything else refused) and what a plot works out from them (its window,
// rotation, units, paper and the plot geometry over fixed area sources), and the vector stream
// replayed into a hook that checks each vector stays within the 16-bit device range, whole or
// from its work file in two pieces, and encoded again.
//
// Input: the first byte chooses the reader (even: settings, odd: vector stream; for the stream,
// bits 1 to 7 say where the work file's part ends, in 128ths of the stream), the rest is the
// record.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/startup.h"
#include "display/device_output.h"
#include "output/plot_engine.h"
#include "output/plot_settings.h"
#include "output/plot_transform.h"
#include "platform/work_dir.h"

#include "fuzz_support.h"

namespace {

using namespace tracery;
using namespace tracery::fuzzing;

struct Vector {
  std::int32_t x1, y1, x2, y2;
  int colour;
};
std::vector<Vector> g_vectors;

int range_hook(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
  check(x1 >= 0 && x1 <= 0xffff && y1 >= 0 && y1 <= 0xffff && x2 >= 0 && x2 <= 0xffff && y2 >= 0 && y2 <= 0xffff);
  return 0;
}

int keeping_hook(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
  range_hook(x1, y1, x2, y2);
  g_vectors.push_back({x1, y1, x2, y2, g_draw_colour});
  return 0;
}

bool same(const std::vector<Vector>& a, const std::vector<Vector>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].x1 != b[i].x1 || a[i].y1 != b[i].y1 || a[i].x2 != b[i].x2 || a[i].y2 != b[i].y2 ||
        a[i].colour != b[i].colour)
      return false;
  return true;
}

void use_settings(PlotSettings& s) {
  double window[4];
  plot_window(s, window);
  set_plot_window(s, window);
  const int quarters = plot_rotation_quarters(s);
  check(quarters >= 0 && quarters <= 3);
  const double length = plot_units_from_display(s, plot_units_to_display(s, 1.0));
  (void)length;
  char paper[sizeof s.paper_name];
  std::memcpy(paper, s.paper_name, sizeof paper);
  select_paper_size(s, paper);
  PlotAreaSources sources;
  const double display[4] = {0, 0, 12, 9};
  const double extents[4] = {-1, -2, 30, 20};
  std::memcpy(sources.display, display, sizeof display);
  std::memcpy(sources.extents, extents, sizeof extents);
  std::memcpy(sources.limits, display, sizeof display);
  sources.has_extents = 1;
  for (int mode : {0, 2}) {
    PlotGeometry g;
    PlotSettings copy = s;
    compute_plot_transform(copy, sources, mode, mode == 2, &g);
    check(g.quarters >= 0 && g.quarters <= 3);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    start_module_quietly();
    // The work file of a stream goes to the private work directory.
    copy_text_bounded(g_temp_directory, private_work_dir(), kTempDirectorySize - 1);
    return true;
  }();
  (void)ready;
  if (size < 1 || size > 65536) return 0;
  g_draw_colour = 0;
  const uint8_t* body = data + 1;
  const size_t n = size - 1;
  if ((data[0] & 1) == 0) {
    PlotSettings s;
    const int r = decode_plot_settings(body, n, &s);
    check(r == (n == kPlotSettingsSize ? 0 : -1));
    if (r == 0) {
      check(std::strlen(s.paper_name) < sizeof s.paper_name);
      check(std::strlen(s.file_extension) < sizeof s.file_extension);
      uint8_t again[kPlotSettingsSize];
      encode_plot_settings(s, again);
      // Every byte but the two forced name ends comes back as read.
      for (size_t i = 0; i < kPlotSettingsSize; ++i)
        if (i != 77 && i != 480) check(again[i] == body[i]);
      use_settings(s);
    }
    return 0;
  }
  g_vectors.clear();
  const long whole = decode_vector_stream(body, n, keeping_hook);
  check(whole >= -2);
  const std::vector<Vector> first = g_vectors;
  // The same records, the first part from the work file: the same vectors and answer.
  const size_t cut = n * (data[0] >> 1) / 128;
  VectorStream stream;
  stream.bytes.assign(body, body + cut);
  if (cut > 0) check(spill_vector_stream(stream) == 0);
  stream.bytes.insert(stream.bytes.end(), body + cut, body + n);
  g_vectors.clear();
  g_draw_colour = 0;  // vectors before the first pen record keep the colour they found
  const long pieces = replay_vector_stream(stream, keeping_hook);
  check(pieces == whole);
  check(same(g_vectors, first));
  close_vector_stream(stream);
  // Encoded again, a whole stream gives the same vectors.
  if (whole >= 0) {
    VectorStream encoded;
    for (const Vector& v : first) encode_vector(encoded, v.colour, v.x1, v.y1, v.x2, v.y2);
    g_vectors.clear();
    g_draw_colour = 0;
    check(decode_vector_stream(encoded.bytes.data(), encoded.bytes.size(), keeping_hook) == whole);
    check(same(g_vectors, first));
    close_vector_stream(encoded);
  }
  return 0;
}
