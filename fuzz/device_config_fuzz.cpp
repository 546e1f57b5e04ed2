// Fuzzes the readers of a device configuration: the configuration file's text and the stored
// parameter block (exactly 3,347 bytes, anything else refused). A text that is read is written
// out again and must read back without a refusal.
//
// Input: the first byte chooses the reader (even: the file's text, odd: the block), the rest is
// the input.
#include <cstdint>
#include <cstring>
#include <string>

#include "foundation/messages.h"
#include "output/device_config_file.h"

#include "fuzz_support.h"

namespace {

using namespace tracery;
using namespace tracery::fuzzing;

DeviceConfiguration pen_plotter() {
  DeviceConfiguration c;
  c.settings = default_plot_settings();
  c.parameters = default_device_parameters(0xf, 8, 1000.0);
  c.parameters.max_pen_style = 3;
  c.parameters.max_pen_rate = 4;
  return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  start_module_quietly();
  if (size < 1 || size > 65536) return 0;
  const uint8_t* body = data + 1;
  const size_t n = size - 1;
  if ((data[0] & 1) == 0) {
    DeviceConfiguration c = pen_plotter();
    const DeviceConfigReadResult r = read_device_config_text(reinterpret_cast<const char*>(body), n, &c);
    check(r.status >= kDeviceConfigDone && r.status <= kDeviceConfigCut);
    check(r.errors >= 0);
    if (r.status == kDeviceConfigDone) {
      check(std::strlen(c.settings.paper_name) < sizeof c.settings.paper_name);
      check(c.settings.optimisation_level <= 6);
      check(c.output_name.size() <= 256);
      for (int i = 1; i < 256; ++i) {
        check(c.parameters.pen_numbers[i] <= c.parameters.pen_count);
        check(c.parameters.pen_widths[i] >= 0.0 && c.parameters.pen_widths[i] <= 1.0);
      }
      const std::string text = device_config_text(c, 0);
      DeviceConfiguration again = pen_plotter();
      check(read_device_config_text(text.data(), text.size(), &again).status == kDeviceConfigDone);
    }
  } else {
    DeviceParameters p;
    const int r = decode_device_parameters(body, n, &p);
    check(r == (n == kDeviceParameterBlockSize && body[3196] <= kDeviceParameterBlobLimit ? 0 : -1));
    if (r == 0) {
      check(std::strlen(p.device_text1) < sizeof p.device_text1);
      check(std::strlen(p.device_text2) < sizeof p.device_text2);
      uint8_t again[kDeviceParameterBlockSize];
      encode_device_parameters(p, again);
      for (size_t i = 0; i < kDeviceParameterBlockSize; ++i)
        if (i != 2853 + 79 && i != 3247 + 79) check(again[i] == body[i]);
    }
  }
  return 0;
}
