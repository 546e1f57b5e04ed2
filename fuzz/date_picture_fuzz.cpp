// Fuzzes the user's national forms: the international settings (as the user may set them), the
// date and time pictures they give, strftime formats turned into pictures, and the grouping of
// digits.
//
// Input: one byte choosing the date, one the hour and minute, one the seconds, then texts
// separated by zero bytes: a date picture, a time picture, a strftime format, a number text and
// the values of the settings (short date, long date, time separator, fraction digits, morning
// and afternoon texts, thousands and decimal separators, clock and date order).
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/base_services.h"
#include "foundation/date_format.h"
#include "platform/locale_settings.h"
#include "platform/shell.h"

#include "fuzz_support.h"

namespace {

using namespace tracery;
using namespace tracery::fuzzing;

[[noreturn]] void trap_on_fatal(const char*) { __builtin_trap(); }

const char* const kSettings[] = {kIntlShortDate,       kIntlLongDate,          kIntlTimeSeparator,
                                 kIntlFractionDigits,  kIntlMorningText,       kIntlAfternoonText,
                                 kIntlThousandsSeparator, kIntlDecimalSeparator, kIntlClock24,
                                 kIntlDateOrder,       kIntlHourLeadingZero};

// Every formatter's result fits the buffer it is given and ends in a zero byte.
template <class Format>
void in_buffers(Format format) {
  for (size_t size : {size_t{1}, size_t{7}, size_t{64}, size_t{300}}) {
    std::vector<char> buffer(size + 8, '\x5A');
    char* result = format(buffer.data(), size);
    check(result == buffer.data());
    check(std::memchr(buffer.data(), 0, size) != nullptr);
    for (size_t i = size; i < buffer.size(); ++i) check(buffer[i] == '\x5A');
  }
  if (char* copy = format(nullptr, 0)) mem_free(copy);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = [] {
    set_report_sink(quiet_report);
    set_output_sink(quiet_output);
    set_fatal_handler(trap_on_fatal);
    set_international_locale("C");
    return true;
  }();
  (void)started;
  if (size < 3 || size > 4096) return 0;
  const int day = data[0] % 33;
  const int month = data[0] / 33 % 14;
  const int year = (data[0] & 0x80) ? 1582 + data[1] : 1999 + data[2] % 40;
  const int hours = data[1] % 26;
  const int minutes = data[1] / 26 % 62;
  const int seconds = data[2] % 62;
  const int thousandths = data[2] * 4;

  std::vector<std::string> texts;
  const char* at = reinterpret_cast<const char*>(data + 3);
  const char* end = reinterpret_cast<const char*>(data + size);
  while (at <= end && texts.size() < 4 + sizeof kSettings / sizeof kSettings[0]) {
    const char* zero = static_cast<const char*>(std::memchr(at, 0, static_cast<size_t>(end - at)));
    const char* stop = zero ? zero : end;
    texts.emplace_back(at, stop);
    at = stop + 1;
  }
  texts.resize(4 + sizeof kSettings / sizeof kSettings[0]);

  for (size_t i = 0; i < sizeof kSettings / sizeof kSettings[0]; ++i) {
    const std::string name = std::string("INTL_") + kSettings[i];
    const std::string& value = texts[4 + i];
    set_setting(name.c_str(), value.empty() ? nullptr : value.c_str());
  }
  reset_date_format_state();
  read_locale_settings();
  check(std::strlen(g_locale_settings.short_date) <= kShortDatePictureMax);
  check(std::strlen(g_locale_settings.long_date) <= kLongDatePictureMax);
  check(g_locale_settings.fraction_digits >= 0 && g_locale_settings.fraction_digits <= 3);
  date_order();

  const std::string& date_picture = texts[0];
  const std::string& time_picture = texts[1];
  in_buffers([&](char* b, size_t n) { return format_short_date(day, month, year, b, n); });
  in_buffers([&](char* b, size_t n) { return format_long_date(day, month, year, b, n); });
  in_buffers([&](char* b, size_t n) { return format_time_hm(hours, minutes, b, n); });
  in_buffers([&](char* b, size_t n) { return format_time_full(hours, minutes, seconds, thousandths, b, n); });
  in_buffers([&](char* b, size_t n) { return format_date_picture(date_picture.c_str(), day, month, year, b, n); });
  in_buffers([&](char* b, size_t n) {
    return format_time_picture(time_picture.c_str(), hours, minutes, seconds, thousandths, b, n);
  });
  in_buffers([&](char* b, size_t n) { return format_number_text(texts[3].c_str(), b, n); });
  in_buffers([&](char* b, size_t n) { return group_digits(texts[3].c_str(), data[1], data[2], b, n); });
  weekday(day, month, year);

  for (size_t n : {size_t{1}, size_t{5}, size_t{32}, size_t{256}}) {
    std::vector<char> picture(n + 8, '\x5A');
    const size_t length = date_picture_from_format(texts[2].c_str(), picture.data(), n);
    check(length < n && std::strlen(picture.data()) == length);
    for (size_t i = n; i < picture.size(); ++i) check(picture[i] == '\x5A');
  }
  const int order = date_order_from_format(texts[2].c_str());
  check(order >= -1 && order <= 2);
  char value[kInternationalValueMax + 8];
  for (const char* key : kSettings) {
    get_international_text(key, "", value, sizeof value);
    get_international_int(key, 0);
    profile_international_value(key);
  }
  return 0;
}
