#include "platform/locale_settings.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <langinfo.h>
#include <locale.h>
#include <string>

#include "platform/memory_services.h"
#include "platform/profile_file.h"
#include "platform/state_reset.h"

namespace tracery {

namespace {

std::string g_locale_name;  // empty: the user's environment
locale_t g_locale = static_cast<locale_t>(0);
bool g_locale_open = false;
std::string g_profile_path;  // empty: no profile

locale_t derived_locale() {
  if (!g_locale_open) {
    const char* name = g_locale_name.c_str();
    g_locale = newlocale(LC_TIME_MASK | LC_NUMERIC_MASK, name, static_cast<locale_t>(0));
    if (g_locale == static_cast<locale_t>(0))
      g_locale = newlocale(LC_TIME_MASK | LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
    g_locale_open = true;
  }
  return g_locale;
}

std::string langinfo(nl_item item) {
  locale_t locale = derived_locale();
  const char* text = locale != static_cast<locale_t>(0) ? nl_langinfo_l(item, locale) : nl_langinfo(item);
  return text ? text : "";
}

// The time format with %T, %R and %r written out, so that the hour conversion can be found.
std::string expanded_time_format() {
  std::string format = langinfo(T_FMT);
  std::string out;
  for (int pass = 0; pass < 2; ++pass) {
    out.clear();
    for (size_t i = 0; i < format.size(); ++i) {
      if (format[i] != '%' || i + 1 >= format.size()) {
        out += format[i];
        continue;
      }
      char c = format[++i];
      if (c == 'T') out += "%H:%M:%S";
      else if (c == 'R') out += "%H:%M";
      else if (c == 'r') out += langinfo(T_FMT_AMPM);
      else out += std::string("%") + c;
    }
    format = out;
  }
  return format;
}

// The hour conversion letter of the time format (H, I, k or l) and the character after it.
char hour_conversion(const std::string& format, char* separator) {
  for (size_t i = 0; i + 1 < format.size(); ++i) {
    if (format[i] != '%') continue;
    char c = format[i + 1];
    if (c == 'H' || c == 'I' || c == 'k' || c == 'l') {
      if (separator) *separator = i + 2 < format.size() && format[i + 2] != '%' ? format[i + 2] : '\0';
      return c;
    }
    ++i;
  }
  return '\0';
}

// One character of a separator: a single byte as it is; a character of several bytes (the
// no-break spaces of many locales) becomes a blank, which every code page has.
std::string one_character(const std::string& text) {
  if (text.empty()) return text;
  if (text.size() == 1) return text;
  return " ";
}

// The value the locale gives for a key; false when the locale says nothing about it.
bool derived_value(const std::string& key, std::string* value) {
  const std::string date_format = langinfo(D_FMT);
  if (key == kIntlDateOrder) {
    int order = date_order_from_format(date_format.c_str());
    if (order < 0) return false;
    *value = std::to_string(order);
    return true;
  }
  if (key == kIntlShortDate) {
    char picture[64];
    date_picture_from_format(date_format.c_str(), picture, sizeof picture);
    *value = picture;
    return !value->empty();
  }
  if (key == kIntlLongDate) {
    // The locale names no long date form; the order of its short form decides.
    switch (date_order_from_format(date_format.c_str())) {
      case 0: *value = "dddd, MMMM d, yyyy"; return true;
      case 1: *value = "dddd d MMMM yyyy"; return true;
      case 2: *value = "yyyy MMMM d, dddd"; return true;
      default: return false;
    }
  }
  const std::string time_format = expanded_time_format();
  char separator = '\0';
  const char hour = hour_conversion(time_format, &separator);
  if (key == kIntlClock24) {
    if (!hour) return false;
    *value = hour == 'H' || hour == 'k' ? "1" : "0";
    return true;
  }
  if (key == kIntlHourLeadingZero) {
    if (!hour) return false;
    *value = hour == 'H' || hour == 'I' ? "1" : "0";
    return true;
  }
  if (key == kIntlTimeSeparator) {
    if (!separator) return false;
    *value = std::string(1, separator);
    return true;
  }
  if (key == kIntlMorningText || key == kIntlAfternoonText) {
    // A locale on the 24-hour clock shows no morning and afternoon marks with its times.
    if (hour != 'I' && hour != 'l') return false;
    *value = langinfo(key == kIntlMorningText ? AM_STR : PM_STR);
    return !value->empty();
  }
  if (key == kIntlThousandsSeparator) {
    *value = one_character(langinfo(THOUSEP));
    return !value->empty();
  }
  if (key == kIntlDecimalSeparator) {
    *value = one_character(langinfo(RADIXCHAR));
    return !value->empty();
  }
  return false;
}

bool international_value(const char* key, std::string* value) {
  if (!key || !*key) return false;
  if (!g_profile_path.empty()) {
    char text[kProfileLineLimit + 1];
    if (profile_find_text(g_profile_path.c_str(), kIntlSection, key, text, sizeof text) && text[0]) {
      *value = text;
      return true;
    }
  }
  return derived_value(key, value) && !value->empty();
}

}  // namespace

size_t get_international_text(const char* key, const char* default_text, char* buffer, size_t size) {
  std::string value;
  if (!international_value(key, &value)) value = default_text ? default_text : "";
  if (!buffer || size == 0) return 0;
  copy_text_bounded(buffer, value.c_str(), size - 1);
  return std::strlen(buffer);
}

int get_international_int(const char* key, int default_value) {
  std::string value;
  if (!international_value(key, &value)) return default_value;
  const char* text = value.c_str();
  while (*text == ' ' || *text == '\t') ++text;
  char* end = nullptr;
  errno = 0;
  long number = std::strtol(text, &end, 10);
  while (end && (*end == ' ' || *end == '\t')) ++end;
  if (end == text || (end && *end) || errno == ERANGE || number < -2147483647L || number > 2147483647L)
    return default_value;
  return static_cast<int>(number);
}

void set_international_locale(const char* name) {
  const std::string profile = g_profile_path;
  reset_locale_settings_state();
  g_locale_name = name ? name : "";
  g_profile_path = profile;
}

namespace {

bool is_conversion_flag(char c) {
  return c == '-' || c == '_' || c == '0' || c == '^' || c == '#' || c == 'E' || c == 'O';
}

// The next conversion letter of a strftime format at or after *p, with its flags skipped and
// %D and %F written out; the characters before it go to *literal, except the picture letters
// and the apostrophe, which a picture would read as fields. 0 at the end.
char next_conversion(const char*& p, std::string* literal) {
  while (*p) {
    if (*p != '%') {
      if (literal && !std::strchr("dMy'", *p)) *literal += *p;
      ++p;
      continue;
    }
    ++p;
    while (is_conversion_flag(*p)) ++p;
    if (!*p) return 0;
    return *p++;
  }
  return 0;
}

std::string expanded_date_format(const char* format) {
  std::string out;
  for (const char* p = format ? format : ""; *p; ++p) {
    if (p[0] == '%' && p[1] == 'D') {
      out += "%m/%d/%y";
      ++p;
    } else if (p[0] == '%' && p[1] == 'F') {
      out += "%Y-%m-%d";
      ++p;
    } else if (p[0] == '%' && p[1] == '%') {
      out += "%%";
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

}  // namespace

size_t date_picture_from_format(const char* format, char* picture, size_t size) {
  const std::string expanded = expanded_date_format(format);
  std::string out;
  const char* p = expanded.c_str();
  while (*p) {
    switch (next_conversion(p, &out)) {
      case 'd': out += "dd"; break;
      case 'e': out += "d"; break;
      case 'm': out += "MM"; break;
      case 'y': out += "yy"; break;
      case 'Y': case 'G': out += "yyyy"; break;
      case 'b': case 'h': out += "MMM"; break;
      case 'B': out += "MMMM"; break;
      case 'a': out += "ddd"; break;
      case 'A': out += "dddd"; break;
      case '%': out += '%'; break;
      default: break;  // a conversion without a date field
    }
  }
  if (!picture || size == 0) return 0;
  copy_text_bounded(picture, out.c_str(), size - 1);
  return std::strlen(picture);
}

int date_order_from_format(const char* format) {
  const std::string expanded = expanded_date_format(format);
  int day = -1, month = -1, year = -1, position = 0;
  const char* p = expanded.c_str();
  while (*p) {
    const char c = next_conversion(p, nullptr);
    if ((c == 'd' || c == 'e') && day < 0) day = position++;
    if ((c == 'm' || c == 'b' || c == 'B' || c == 'h') && month < 0) month = position++;
    if ((c == 'y' || c == 'Y' || c == 'G') && year < 0) year = position++;
  }
  if (day < 0 || month < 0 || year < 0) return -1;
  if (year < month && year < day) return 2;
  if (day < month) return 1;
  return 0;
}

void set_international_profile(const char* path) { g_profile_path = path ? path : ""; }

void reset_locale_settings_state() {
  if (g_locale_open && g_locale != static_cast<locale_t>(0)) freelocale(g_locale);
  g_locale = static_cast<locale_t>(0);
  g_locale_open = false;
  g_locale_name.clear();
  g_profile_path.clear();
}
TR_REGISTER_STATE_RESET(reset_locale_settings_state, kResetRankPlatform)

}  // namespace tracery
