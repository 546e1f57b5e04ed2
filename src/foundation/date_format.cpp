/*
 * Turns dates, times and digit strings into text in the user's national form by walking a picture
 * string run by run. The locale formatters first make sure the settings are cached in
 * g_locale_settings, then pass a cached picture to format_date_picture or format_time_picture.
 * Those two and group_digits build a std::string and hand it to deliver, which settles who owns
 * the result. The cache fills on first use, stays until read_locale_settings is called again, and
 * is emptied by the state reset.
 */
#include "foundation/date_format.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/base_services.h"
#include "foundation/messages.h"
#include "platform/locale_settings.h"
#include "platform/state_reset.h"

namespace tracery {

LocaleSettings g_locale_settings = {};
int g_locale_settings_loaded = 0;

namespace {

// The group holds month names too. Ids 1 to 7 are the abbreviated weekdays from Sunday, 8 to 14
// the full ones, 15 to 26 the abbreviated months and 27 to 38 the full ones.
constexpr int kDayNameGroup = 506;
// Texts taken when the platform has none.
constexpr const char kDefaultShortDate[] = "M/d/yy";
constexpr const char kDefaultLongDate[] = "dddd, MMMM d, yyyy";

void ensure_loaded() {
  if (!g_locale_settings_loaded) read_locale_settings();
}

// The first character of a setting, or the default when it is empty.
char setting_char(const char* key, char default_char) {
  char text[kInternationalValueMax + 1];
  const char fallback[2] = {default_char, '\0'};
  get_international_text(key, fallback, text, sizeof text);
  return text[0];
}

// Runs of three or more d or M become dd or MM: the short form shows no names.
std::string normalise_short_picture(const char* picture) {
  std::string out;
  for (const char* p = picture; *p;) {
    const char c = *p;
    // The terminator differs from c, so counting a run stops at the end of the picture. "dddd,
    // MMMM d" comes out as "dd, MM d".
    size_t run = 1;
    while (p[run] == c) ++run;
    if ((c == 'd' || c == 'M') && run >= 3)
      out.append(2, c);
    else
      out.append(p, run);
    p += run;
  }
  return out;
}

void day_period_text(const char* key, char* out) {
  char text[kInternationalValueMax + 1];
  get_international_text(key, "", text, sizeof text);
  out[0] = '\0';
  if (!text[0]) return;
  out[0] = ' ';
  // One character of the limit is already spent on the blank, so at most six characters of the
  // setting follow it.
  copy_text_bounded(out + 1, text, kDayPeriodTextMax - 1);
}

char* deliver(const std::string& text, char* buffer, size_t size) {
  if (buffer) {
    // This test must come before the copy: size - 1 on a size of 0 would wrap to the largest
    // size_t.
    if (size == 0) return nullptr;
    copy_text_bounded(buffer, text.c_str(), size - 1);
    return buffer;
  }
  if (size != 0) return nullptr;
  char* copy = static_cast<char*>(alloc_checked(text.size() + 1));
  std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

// digits is a minimum width filled with zeros, never a cut: 5 with width 2 gives "05", 123 with
// width 2 stays "123".
void append_number(std::string& out, long long value, int digits) {
  char text[32];
  std::snprintf(text, sizeof text, "%0*lld", digits, value);
  out += text;
}

// The % operator keeps the sign of the dividend, so a negative remainder is lifted by one modulus:
// -1 modulo 60 gives 59.
int positive_modulo(long long value, int modulus) {
  long long r = value % modulus;
  return static_cast<int>(r < 0 ? r + modulus : r);
}

}  // namespace

void read_locale_settings() {
  LocaleSettings s = {};
  s.date_order = get_international_int(kIntlDateOrder, 0);

  char text[kInternationalValueMax + 1];
  get_international_text(kIntlShortDate, kDefaultShortDate, text, sizeof text);
  // Shortening the runs before the cut to 15 characters keeps long d and M runs from using up the
  // space.
  copy_text_bounded(s.short_date, normalise_short_picture(text).c_str(), kShortDatePictureMax);
  get_international_text(kIntlLongDate, kDefaultLongDate, s.long_date, sizeof s.long_date);

  s.clock_24 = get_international_int(kIntlClock24, 1);
  s.hour_leading_zero = get_international_int(kIntlHourLeadingZero, 0);
  s.time_separator = setting_char(kIntlTimeSeparator, ':');
  s.fraction_digits = get_international_int(kIntlFractionDigits, 3);
  // A value out of range turns fractions off instead of being clamped: 5 becomes 0, not 3. A
  // negative one must not reach the cast to size_t below, where it would become a huge repeat
  // count.
  if (s.fraction_digits < 0 || s.fraction_digits > 3) s.fraction_digits = 0;

  // One string grows through the three pictures and is copied at each stage. With a leading zero,
  // ':' and three digits these are "hh:mm", "hh:mm:ss" and "hh:mm:ss:uuu", which fit their fields
  // of 8, 12 and 16 bytes.
  std::string picture = s.hour_leading_zero ? "hh" : "h";
  picture += s.time_separator;
  picture += "mm";
  copy_text_bounded(s.hours_minutes_picture, picture.c_str(), sizeof s.hours_minutes_picture - 1);
  picture += s.time_separator;
  picture += "ss";
  copy_text_bounded(s.seconds_picture, picture.c_str(), sizeof s.seconds_picture - 1);
  picture += s.time_separator;
  picture.append(static_cast<size_t>(s.fraction_digits), 'u');
  copy_text_bounded(s.fractions_picture, picture.c_str(), sizeof s.fractions_picture - 1);

  day_period_text(kIntlMorningText, s.morning_text);
  day_period_text(kIntlAfternoonText, s.afternoon_text);
  s.thousands_separator = setting_char(kIntlThousandsSeparator, ',');
  s.decimal_separator = setting_char(kIntlDecimalSeparator, '.');

  // The settings are gathered in a local and published together, with the flag set last.
  g_locale_settings = s;
  g_locale_settings_loaded = 1;
}

int date_order() {
  ensure_loaded();
  return g_locale_settings.date_order;
}

char* format_short_date(int day, int month, int year, char* buffer, size_t size) {
  ensure_loaded();
  return format_date_picture(g_locale_settings.short_date, day, month, year, buffer, size);
}

char* format_long_date(int day, int month, int year, char* buffer, size_t size) {
  ensure_loaded();
  return format_date_picture(g_locale_settings.long_date, day, month, year, buffer, size);
}

char* format_time_hm(int hours, int minutes, char* buffer, size_t size) {
  ensure_loaded();
  return format_time_picture(g_locale_settings.hours_minutes_picture, hours, minutes, 0, 0, buffer, size);
}

char* format_time_full(int hours, int minutes, int seconds, int thousandths, char* buffer, size_t size) {
  ensure_loaded();
  // With no fraction digits the fractions picture ends in a bare separator, "h:mm:ss:", so the
  // seconds picture is used.
  const char* picture =
      g_locale_settings.fraction_digits != 0 ? g_locale_settings.fractions_picture : g_locale_settings.seconds_picture;
  return format_time_picture(picture, hours, minutes, seconds, thousandths, buffer, size);
}

// Needs no locale settings, so unlike format_time_picture it does not load them.
char* format_date_picture(const char* picture, int day, int month, int year, char* buffer, size_t size) {
  std::string out;
  // Guards the message ids: month 13 adds nothing for MMM or MMMM, while M and MM still print 13.
  const bool named_month = month >= 1 && month <= 12;
  for (const char* p = picture ? picture : ""; *p;) {
    const char c = *p;
    if (c == '\'') {
      ++p;
      continue;
    }
    size_t run = 1;
    while (p[run] == c) ++run;
    switch (c) {
      case 'M':
        if (run <= 2) append_number(out, month, static_cast<int>(run));
        else if (named_month) out += lookup_message(kDayNameGroup, month + (run == 3 ? 14 : 26));
        break;
      case 'd':
        // weekday gives 0 to 6 for every date, so the id stays within the day names. Saturday, 6,
        // takes id 7 for ddd and 14 for dddd.
        if (run <= 2) append_number(out, day, static_cast<int>(run));
        else out += lookup_message(kDayNameGroup, weekday(day, month, year) + (run == 3 ? 1 : 8));
        break;
      case 'y':
        // For 2005, y gives "5", yy and yyy give "05" and yyyy gives "2005"; the year 45 under
        // yyyy is padded to "0045".
        if (run == 1) append_number(out, positive_modulo(year, 100), 1);
        else if (run <= 3) append_number(out, positive_modulo(year, 100), 2);
        else append_number(out, year, year >= 100 ? 1 : 4);
        break;
      default:
        out.append(p, run);
        break;
    }
    p += run;
  }
  return deliver(out, buffer, size);
}

char* format_time_picture(const char* picture, int hours, int minutes, int seconds, int thousandths, char* buffer,
                          size_t size) {
  ensure_loaded();
  const bool clock_24 = g_locale_settings.clock_24 != 0;
  // On the 12-hour clock 0 and 12 both show as 12, and 13 as 1. On the 24-hour clock the hour is
  // printed as passed, without wrapping.
  const long long shown_hour = clock_24 ? hours : (positive_modulo(hours, 12) == 0 ? 12 : positive_modulo(hours, 12));
  const int fraction = positive_modulo(thousandths, 1000);
  std::string out;
  for (const char* p = picture ? picture : ""; *p;) {
    const char c = *p;
    size_t run = 1;
    while (p[run] == c) ++run;
    const int width = run >= 2 ? 2 : 1;
    switch (c) {
      case 'h': append_number(out, shown_hour, width); break;
      case 'm': append_number(out, positive_modulo(minutes, 60), width); break;
      case 's': append_number(out, positive_modulo(seconds, 60), width); break;
      case 'u':
        // Shorter runs cut the thousandths and do not round: 456 gives "4", "45" or "456".
        if (run == 1) append_number(out, fraction / 100, 1);
        else if (run == 2) append_number(out, fraction / 10, 2);
        else append_number(out, fraction, 3);
        break;
      default: out.append(p, run); break;
    }
    p += run;
  }
  if (!out.empty()) out += (clock_24 || hours > 11) ? g_locale_settings.afternoon_text : g_locale_settings.morning_text;
  return deliver(out, buffer, size);
}

char* format_number_text(const char* text, char* buffer, size_t size) { return group_digits(text, -1, -1, buffer, size); }

char* group_digits(const char* text, int thousands_separator, int decimal_separator, char* buffer, size_t size) {
  // Settings are loaded only if a separator is to come from them; with both given, the call leaves
  // the cache alone.
  if (thousands_separator == -1 || decimal_separator == -1) ensure_loaded();
  const char thousands =
      thousands_separator == -1 ? g_locale_settings.thousands_separator : static_cast<char>(thousands_separator);
  char decimal = decimal_separator == -1 ? g_locale_settings.decimal_separator : static_cast<char>(decimal_separator);
  if (decimal == 0) decimal = '.';
  auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  std::string out;
  bool fraction = false;  // the digits that follow a decimal point are not grouped
  for (const char* p = text ? text : ""; *p;) {
    if (is_digit(*p)) {
      size_t run = 0;
      while (is_digit(p[run])) ++run;
      for (size_t i = 0; i < run; ++i) {
        // A separator goes in wherever a multiple of three digits is left, but not before the
        // first: "1234567" breaks with 6 and 3 left, giving "1,234,567".
        if (!fraction && thousands && i > 0 && (run - i) % 3 == 0) out += thousands;
        out += p[i];
      }
      p += run;
      // The exemption covers one run only: in "1.2345 6789" the 2345 stays whole and the 6789 is
      // grouped.
      fraction = false;
      continue;
    }
    // A point with no digit after it, as at the end of a sentence, falls through and is copied
    // unchanged.
    if (*p == '.' && is_digit(p[1])) {
      out += decimal;
      fraction = true;
      ++p;
      continue;
    }
    out += *p++;
  }
  return deliver(out, buffer, size);
}

int weekday(int day, int month, int year) {
  // Day number of the date by the Julian-day formula, in doubles so that no input overflows.
  double y = year;
  double m = month;
  // January and February count as months 13 and 14 of the year before, which puts the leap day at
  // the end of the counted year.
  if (month <= 2) {
    y -= 1;
    m += 12;
  }
  const bool gregorian = year > 1582 || (year == 1582 && (month > 10 || (month == 10 && day >= 5)));
  const double correction = gregorian ? 2.0 - std::floor(y / 100.0) + std::floor(y / 400.0) : 0.0;
  // For 1 January 2000, y is 1999, m is 13 and the correction is -13, so s is 2452653 + 428 + 1 -
  // 13 = 2453069. Then n is 2451546, whose remainder by 7 is 6, Saturday.
  const double s = std::floor(365.25 * (y + 4716.0)) + std::floor(30.6001 * (m + 1.0)) + day + correction;
  const double n = std::floor(s - kDayNumberOffset) + 1.0;
  const double w = std::fmod(n, 7.0);
  // fmod keeps the sign of n, which is negative for very early years, so 7 is added to stay within
  // 0 to 6.
  return static_cast<int>(w < 0 ? w + 7.0 : w);
}

const char* profile_international_value(const char* key) {
  // All callers share this buffer, so copy one value before asking for another key.
  static char value[kInternationalValueMax + 1];
  get_international_text(key, "", value, sizeof value);
  return value[0] ? value : nullptr;
}

void reset_date_format_state() {
  g_locale_settings = LocaleSettings{};
  // Clearing the flag is what makes the next ensure_loaded read the settings again; the emptied
  // struct alone would be used as it is.
  g_locale_settings_loaded = 0;
}
TR_REGISTER_STATE_RESET(reset_date_format_state, kResetRankFoundation)

}  // namespace tracery
