// Fuzzes the distance and angle readers and the unit formatter. The first bytes choose the unit
// settings, the rest is the typed text; every value read, and one value taken from the raw bytes
// (which may be huge, infinite or not a number), is formatted under every kind.
#include <cstdint>
#include <cstring>
#include <string>

#include "foundation/base_services.h"
#include "foundation/units.h"

#include "fuzz_support.h"

namespace {
[[noreturn]] void trap_on_fatal(const char*) { __builtin_trap(); }

constexpr size_t kSettingBytes = 18;

void format_all(double value, uint8_t options, int width) {
  using namespace tracery;
  char buffer[512];
  for (int kind = 0; kind <= 4; ++kind) {
    int n = format_real(make_format_word(kind, options), buffer, sizeof buffer, &value, width);
    if (n < 0 || static_cast<size_t>(n) >= sizeof buffer || std::strlen(buffer) != static_cast<size_t>(n))
      __builtin_trap();
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tracery;
  using namespace tracery::fuzzing;
  set_report_sink(quiet_report);
  set_fatal_handler(trap_on_fatal);
  reset_units_state();
  if (size < kSettingBytes) return 0;

  g_length_unit_mode = static_cast<int16_t>(data[0] % 7);  // 0 and 6 are no mode
  g_length_precision = static_cast<int16_t>(data[1] % 24) - 1;
  g_angle_unit_mode = static_cast<int16_t>(data[2] % 6);
  g_angle_precision = static_cast<int16_t>(data[3] % 24) - 1;
  g_unit_flags = static_cast<int16_t>(data[4] & kUnitFlagCompact);  // named units: unit_conversion_fuzz
  g_angle_clockwise = static_cast<int16_t>(data[5] & 1);
  g_format_mode = static_cast<int16_t>(data[5] >> 1 & 7);
  g_format_precision = static_cast<int16_t>(data[6] % 20);
  const uint8_t options = data[7];
  const int width = data[8] % 48 - 4;
  const int level = data[9] % 5;
  double raw_value;
  std::memcpy(&raw_value, data + 10, sizeof raw_value);
  g_base_angle = (data[6] & 0x80) ? raw_value : (data[10] - 128) * 0.05;

  std::string text(reinterpret_cast<const char*>(data + kSettingBytes), size - kSettingBytes);
  text = text.c_str();  // up to the first zero byte, as a typed line

  double value = 0.0;
  if (parse_distance(text.c_str(), &value, 0)) format_all(value, options, width);
  if (parse_distance(text.c_str(), &value, 1)) format_all(value, options, width);
  if (parse_real(text.c_str(), &value)) format_all(value, options, width);
  double angle = 0.0, raw = 0.0;
  if (parse_angle(text.c_str(), level, &angle, &raw)) {
    if (!(angle >= 0.0 && angle < 6.2831853071795865)) __builtin_trap();
    format_all(angle, options, width);
    format_all(raw, options, width);
    user_angle_from_absolute(angle);
  }
  format_all(raw_value, options, width);
  translate_mode_bits(data[7]);
  return 0;
}
