#include "foundation/date_format.h"

#include <cstring>
#include <string>

#include "platform/locale_settings.h"
#include "platform/profile_file.h"
#include "platform/shell.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

// The settings come from the "C" locale (24-hour clock, month first) unless a test sets them.
class DateFormatTest : public testing::TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    loadMessages();
    reset_shell_state();
    set_international_locale("C");
    reset_date_format_state();
  }
  void TearDown() override {
    reset_date_format_state();
    reset_locale_settings_state();
    reset_shell_state();
    TraceryTest::TearDown();
  }
  // The key in the international section of a profile of this test's own; an empty value (or
  // none) leaves the key to the locale.
  void put(const char* key, const char* value) {
    const std::string path = tempPath("tracery.ini");
    ASSERT_EQ(profile_put_text(path.c_str(), kIntlSection, key, value ? value : ""), 1);
    set_international_profile(path.c_str());
  }
  void set(const char* key, const char* value) {
    put(key, value);
    read_locale_settings();
  }
  void twelveHourClock() {
    put("CLOCK_24", "0");
    put("MORNING_TEXT", "AM");
    put("AFTERNOON_TEXT", "PM");
    read_locale_settings();
  }
  static std::string date(const char* picture, int day, int month, int year) {
    char buffer[128];
    return format_date_picture(picture, day, month, year, buffer, sizeof buffer);
  }
  static std::string time(const char* picture, int h, int m, int s = 0, int ms = 0) {
    char buffer[128];
    return format_time_picture(picture, h, m, s, ms, buffer, sizeof buffer);
  }
};

TEST_F(DateFormatTest, DatePicturesFillNumbersAndNames) {
  struct Case {
    const char* picture;
    int day, month, year;
    const char* expected;
  };
  const Case cases[] = {
      {"dddd, dd MMMM yyyy", 1, 1, 2000, "Saturday, 01 January 2000"},
      {"ddd d MMM yy", 5, 3, 2024, "Tue 5 Mar 24"},
      {"M/d/y", 4, 7, 2009, "7/4/9"},
      {"MM-dd-yyy", 4, 7, 2009, "07-04-09"},
      {"ddddd MMMMM yyyyy", 31, 12, 1999, "Friday December 1999"},  // longer runs take the long forms
      {"yyyy", 1, 1, 99, "0099"},                                   // the whole year below 100
      {"yyyy|yy", 1, 1, 12345, "12345|45"},
      {"'d'.'M", 4, 7, 2009, "4.7"},                                 // apostrophes are dropped
      {"[d] at x", 9, 2, 2001, "[9] at x"},
      {"MMM|MM", 1, 13, 2001, "|13"},                                // no name for a month out of range
      {"", 1, 1, 2000, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(date(c.picture, c.day, c.month, c.year), c.expected) << c.picture;
}

TEST_F(DateFormatTest, WeekdayFollowsBothCalendars) {
  struct Case {
    int day, month, year, weekday;
  };
  const Case cases[] = {
      {1, 1, 2000, 6},   {31, 12, 1999, 5}, {29, 2, 2024, 4}, {1, 3, 2100, 1},  {4, 7, 1776, 4},
      {15, 10, 1582, 5},  // the first day of the Gregorian calendar, a Friday
      {4, 10, 1582, 4},   // the day before it, a Thursday of the Julian calendar
      {1, 1, 1, 6},       {15, 6, 1000, 6},
  };
  for (const Case& c : cases)
    EXPECT_EQ(weekday(c.day, c.month, c.year), c.weekday) << c.day << "." << c.month << "." << c.year;
  const int extreme = weekday(2147483647, 2147483647, -2147483647 - 1);
  EXPECT_TRUE(extreme >= 0 && extreme <= 6);
}

TEST_F(DateFormatTest, TwelveHourClockShowsTwelveAndTheDayPeriod) {
  twelveHourClock();
  struct Case {
    const char* picture;
    int h, m, s, ms;
    const char* expected;
  };
  const Case cases[] = {
      {"h:mm", 12, 0, 0, 0, "12:00 PM"},
      {"h:mm", 0, 30, 0, 0, "12:30 AM"},
      {"h:mm", 11, 59, 0, 0, "11:59 AM"},
      {"hh:mm", 13, 5, 0, 0, "01:05 PM"},
      {"h:mm:ss:u", 23, 59, 59, 987, "11:59:59:9 PM"},
      {"s.uu", 0, 0, 7, 987, "7.98 AM"},
      {"s.uuuu", 0, 0, 7, 45, "7.045 AM"},
      {"m:ss", 0, 75, 61, 0, "15:01 AM"},  // minutes and seconds within the hour and minute
      {"", 15, 0, 0, 0, ""},               // an empty result gets no day period
  };
  for (const Case& c : cases) EXPECT_EQ(time(c.picture, c.h, c.m, c.s, c.ms), c.expected) << c.picture << " " << c.h;
}

TEST_F(DateFormatTest, TwentyFourHourClockPutsTheAfternoonTextAfterEveryTime) {
  EXPECT_EQ(time("h:mm", 0, 30), "0:30") << "the C locale gives no day-period texts";
  set("AFTERNOON_TEXT", "h");
  EXPECT_EQ(time("hh:mm", 0, 30), "00:30 h");
  EXPECT_EQ(time("h:mm", 17, 5), "17:05 h");
}

TEST_F(DateFormatTest, BuiltTimePicturesFollowTheSettings) {
  struct Case {
    const char* leading_zero;
    const char* separator;
    const char* fraction_digits;
    const char* hm;
    const char* full;
  };
  const Case cases[] = {
      {"1", ".", "2", "09.05", "09.05.07.12"},
      {"0", ":", nullptr, "9:05", "9:05:07:123"},  // three fraction digits when none are set
      {"0", ":", "0", "9:05", "9:05:07"},
      {"0", ":", "7", "9:05", "9:05:07"},  // out of range: no fractions
      {"0", ":", "-1", "9:05", "9:05:07"},
  };
  for (const Case& c : cases) {
    put("HOUR_LEADING_ZERO", c.leading_zero);
    put("TIME_SEPARATOR", c.separator);
    put("FRACTION_DIGITS", c.fraction_digits);
    read_locale_settings();
    char buffer[64];
    EXPECT_STREQ(format_time_hm(9, 5, buffer, sizeof buffer), c.hm);
    EXPECT_STREQ(format_time_full(9, 5, 7, 123, buffer, sizeof buffer), c.full);
  }
}

TEST_F(DateFormatTest, DayPeriodTextsGetABlankAndAreCut) {
  put("CLOCK_24", "0");
  put("MORNING_TEXT", "antemeridiem");
  read_locale_settings();
  EXPECT_STREQ(g_locale_settings.morning_text, " anteme");
  EXPECT_STREQ(g_locale_settings.afternoon_text, "");
  EXPECT_EQ(time("h", 1, 0), "1 anteme");
  EXPECT_EQ(time("h", 13, 0), "1");
}

TEST_F(DateFormatTest, ShortDatePictureShowsNoNames) {
  set("SHORT_DATE", "dddd/MMMM/yy");
  EXPECT_STREQ(g_locale_settings.short_date, "dd/MM/yy");
  char buffer[32];
  EXPECT_STREQ(format_short_date(1, 1, 2000, buffer, sizeof buffer), "01/01/00");
  set("SHORT_DATE", "yyyy.MM.dd [ddd] and more");
  EXPECT_STREQ(g_locale_settings.short_date, "yyyy.MM.dd [dd]");
  set("LONG_DATE", "dddd d MMMM yyyy");
  EXPECT_STREQ(format_long_date(14, 7, 1789, buffer, sizeof buffer), "Tuesday 14 July 1789");
}

TEST_F(DateFormatTest, SettingsComeFromTheLocaleUntilSet) {
  char buffer[32];
  EXPECT_EQ(date_order(), 0);
  EXPECT_STREQ(format_short_date(4, 7, 2009, buffer, sizeof buffer), "07/04/09");
  EXPECT_STREQ(format_long_date(4, 7, 2009, buffer, sizeof buffer), "Saturday, July 4, 2009");
  EXPECT_STREQ(format_time_full(14, 5, 6, 7, buffer, sizeof buffer), "14:05:06:007");
  put("DATE_ORDER", "1");
  EXPECT_EQ(date_order(), 0) << "settings are read once until read again";
  read_locale_settings();
  EXPECT_EQ(date_order(), 1);
  EXPECT_EQ(g_locale_settings_loaded, 1);
}

TEST_F(DateFormatTest, DigitGrouping) {
  struct Case {
    const char* text;
    int thousands, decimal;
    const char* expected;
  };
  const Case cases[] = {
      {"1234567.891", ',', '.', "1,234,567.891"},
      {"1234567.891", '.', ',', "1.234.567,891"},
      {"-1234", ',', '.', "-1,234"},
      {"123", ',', '.', "123"},
      {"1234.56789", ' ', '.', "1 234.56789"},     // fraction digits are not grouped
      {"1234567", 0, '.', "1234567"},              // no separator
      {"12.5 x 10000", ',', 0, "12.5 x 10,000"},   // decimal 0 keeps the point
      {".5", ',', ',', ",5"},
      {"1. 2000.", ',', ',', "1. 2,000."},         // a point without a digit after it stays
      {"a1234b99999", '\'', '.', "a1'234b99'999"},
      {"", ',', '.', ""},
  };
  char buffer[64];
  for (const Case& c : cases)
    EXPECT_STREQ(group_digits(c.text, c.thousands, c.decimal, buffer, sizeof buffer), c.expected) << c.text;

  put("THOUSANDS_SEPARATOR", "'");
  put("DECIMAL_SEPARATOR", ",");
  read_locale_settings();
  EXPECT_STREQ(format_number_text("1234.5", buffer, sizeof buffer), "1'234,5");
  EXPECT_STREQ(group_digits("1234.5", -1, '.', buffer, sizeof buffer), "1'234.5");
}

TEST_F(DateFormatTest, ResultGoesToTheBufferOrANewCopy) {
  char small[6];
  std::memset(small, 'x', sizeof small);
  EXPECT_EQ(format_date_picture("dddd", 1, 1, 2000, small, sizeof small), small);
  EXPECT_STREQ(small, "Satur");

  char* copy = format_date_picture("dddd", 1, 1, 2000, nullptr, 0);
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, "Saturday");
  mem_free(copy);
  copy = group_digits("12345", ',', '.', nullptr, 0);
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, "12,345");
  mem_free(copy);

  EXPECT_EQ(format_time_picture("h", 1, 0, 0, 0, nullptr, 8), nullptr);
  EXPECT_EQ(format_date_picture("d", 1, 1, 2000, small, 0), nullptr);
  EXPECT_STREQ(small, "Satur") << "a buffer of no size is not written";
}

TEST_F(DateFormatTest, InternationalValueIsCutOrNullWhenEmpty) {
  put("LONG_DATE", std::string(80, 'd').c_str());
  const char* value = profile_international_value(kIntlLongDate);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(std::strlen(value), kInternationalValueMax);
  EXPECT_EQ(profile_international_value("NO_SUCH_KEY"), nullptr);
  EXPECT_EQ(profile_international_value(kIntlMorningText), nullptr) << "the C locale has a 24-hour clock";
}

}  // namespace
}  // namespace tracery
