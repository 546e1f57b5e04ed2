// Fuzzes the plot's records read back from outside the running plot: the stored plot settings
// (exactly 487 bytes, anything else refused) and the vector stream replayed into a hook that
// checks each vector stays within the 16-bit device range.
//
// Input: the first byte chooses the reader (even: settings, odd: vector stream), the rest is
// the record.
#include <cstdint>
#include <cstring>

#include "output/plot_engine.h"
#include "output/plot_settings.h"

#include "fuzz_support.h"

namespace {

using namespace tracery;
using namespace tracery::fuzzing;

int range_hook(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
  check(x1 >= 0 && x1 <= 0xffff && y1 >= 0 && y1 <= 0xffff && x2 >= 0 && x2 <= 0xffff && y2 >= 0 && y2 <= 0xffff);
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  start_module_quietly();
  if (size < 1 || size > 65536) return 0;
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
    }
  } else {
    const long r = decode_vector_stream(body, n, range_hook);
    check(r >= -2);
  }
  return 0;
}
