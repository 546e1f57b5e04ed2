#pragma once
// The user's international settings: how dates, times and numbers are written. Each key's value
// is the key's value in the international section of the user's profile file (platform/
// profile_file.h) when it is there and not empty, else what the user's locale says (the LC_TIME
// and LC_NUMERIC categories of the environment, read through nl_langinfo_l without changing the
// locale of the process). A key the locale says nothing about is missing.
#include <cstddef>

namespace tracery {

// The profile section that holds the international settings.
inline constexpr const char kIntlSection[] = "international";

// Keys of the international settings.
inline constexpr const char kIntlDateOrder[] = "DATE_ORDER";  // 0 month-day-year, 1 day-month-year, 2 year-month-day
inline constexpr const char kIntlShortDate[] = "SHORT_DATE";  // date picture (d, M, y letters)
inline constexpr const char kIntlLongDate[] = "LONG_DATE";
inline constexpr const char kIntlClock24[] = "CLOCK_24";      // 1 for the 24-hour clock
inline constexpr const char kIntlHourLeadingZero[] = "HOUR_LEADING_ZERO";
inline constexpr const char kIntlTimeSeparator[] = "TIME_SEPARATOR";
inline constexpr const char kIntlFractionDigits[] = "FRACTION_DIGITS";  // digits of second fractions
inline constexpr const char kIntlMorningText[] = "MORNING_TEXT";
inline constexpr const char kIntlAfternoonText[] = "AFTERNOON_TEXT";
inline constexpr const char kIntlThousandsSeparator[] = "THOUSANDS_SEPARATOR";
inline constexpr const char kIntlDecimalSeparator[] = "DECIMAL_SEPARATOR";

// Copies the key's text into the buffer (cut to size - 1 bytes) and returns its length; copies
// the default text (null: "") when the key is missing or empty.
size_t get_international_text(const char* key, const char* default_text, char* buffer, size_t size);
// The key's value as a whole number; the default when it is missing or not a number.
int get_international_int(const char* key, int default_value);

// The locale the settings are derived from: null or "" the user's environment, else a locale
// name such as "C". A name the system does not know falls back to "C".
void set_international_locale(const char* name);

// The date picture that says what a strftime date format says (%d dd, %e d, %m MM, %y yy,
// %Y yyyy, %b MMM, %B MMMM, %a ddd, %A dddd, %D and %F their parts); other conversions are
// left out, and so are the letters d, M, y and the apostrophe of the literal text, which the
// picture would read as fields; other characters are copied. Cut to size - 1 bytes; the length.
size_t date_picture_from_format(const char* format, char* picture, size_t size);
// The order of day, month and year in a strftime date format: 0 month first, 1 day first,
// 2 year first; -1 when the format does not show all three.
int date_order_from_format(const char* format);

// The profile file whose international section is read (null or "": none, the locale alone).
void set_international_profile(const char* path);

// Closes the derived locale, forgets the profile and restores the user's environment as the
// source.
void reset_locale_settings_state();

}  // namespace tracery
