#pragma once
// Dates, times and numbers in the user's national form. The settings come from the
// international settings of the platform (platform/locale_settings.h) and are loaded once, on
// first use; day and month names come from the message catalogue (group 506), so that they
// follow the program's language.
//
// Date pictures: d day, dd two-digit day, ddd and dddd the abbreviated and full weekday name;
// M, MM, MMM, MMMM the same for the month; y and yy the year within its century, yyyy the whole
// year. Time pictures: h and hh the hour (24- or 12-hour by the settings), m/mm minutes, s/ss
// seconds, u tenths, uu hundredths, uuu thousandths. An apostrophe in a date picture is
// dropped; every other character is copied.
//
// Result convention of the formatters: with a buffer, the text is copied into it cut to size - 1
// bytes and the buffer is returned (null when size is 0); with no buffer and size 0, a newly
// allocated copy (mem_free) is returned; with no buffer and another size, null.
#include <cstddef>

namespace tracery {

constexpr size_t kShortDatePictureMax = 15;
constexpr size_t kLongDatePictureMax = 31;
constexpr size_t kDayPeriodTextMax = 7;       // morning and afternoon texts, with their blank
constexpr size_t kInternationalValueMax = 50;

// Day-number offset of weekday(): 1524 makes 0 Sunday, which is the order of the day names of
// the message catalogue.
constexpr double kDayNumberOffset = 1524.0;

struct LocaleSettings {
  int date_order;                            // 0 month-day-year, 1 day-month-year, 2 year-month-day
  char short_date[kShortDatePictureMax + 1];  // normalised: at most two d and two M in a run
  char long_date[kLongDatePictureMax + 1];
  int clock_24;
  int hour_leading_zero;
  char time_separator;
  int fraction_digits;                        // 0..3
  char hours_minutes_picture[8];              // h:mm or hh:mm
  char seconds_picture[12];                   // ...:ss
  char fractions_picture[16];                 // ...:ss:uuu
  char morning_text[kDayPeriodTextMax + 1];   // " AM", or empty
  char afternoon_text[kDayPeriodTextMax + 1];
  char thousands_separator;                   // 0: none
  char decimal_separator;
};

extern LocaleSettings g_locale_settings;
extern int g_locale_settings_loaded;

// Loads (again) every setting.
void read_locale_settings();
// The date-order setting.
int date_order();

char* format_short_date(int day, int month, int year, char* buffer, size_t size);
char* format_long_date(int day, int month, int year, char* buffer, size_t size);
// The hours-minutes picture.
char* format_time_hm(int hours, int minutes, char* buffer, size_t size);
// With the seconds and, when fraction digits are set, the fractions of a second.
char* format_time_full(int hours, int minutes, int seconds, int thousandths, char* buffer, size_t size);

char* format_date_picture(const char* picture, int day, int month, int year, char* buffer, size_t size);
// A non-empty result is followed by the afternoon text when the 24-hour clock is on or the
// hour is above 11, else by the morning text.
char* format_time_picture(const char* picture, int hours, int minutes, int seconds, int thousandths,
                          char* buffer, size_t size);

// group_digits with the locale's separators.
char* format_number_text(const char* text, char* buffer, size_t size);
// Puts the thousands separator between groups of three digits of each run of digits that is not
// a fraction (none when it is 0), and writes a '.' followed by a digit as the decimal separator
// ('.' when it is 0). A separator of -1 takes the locale's.
char* group_digits(const char* text, int thousands_separator, int decimal_separator, char* buffer, size_t size);

// Day of the week, 0 Sunday .. 6 Saturday, of a date of the Gregorian calendar from 5 October
// 1582 and of the Julian calendar before.
int weekday(int day, int month, int year);

// The text of an international setting (at most kInternationalValueMax characters), or null
// when it is empty. The text stays valid until the next call.
const char* profile_international_value(const char* key);

void reset_date_format_state();

}  // namespace tracery
