/*
 * Tests the lookup of international settings such as date order, date pictures and separators,
 * where a profile value goes before the locale's and the caller's default comes last. Two
 * converters turn a strftime-style date format into a picture and into an order number. The chosen
 * locale and profile are shared state that outlasts a call, so SetUp selects the C locale and
 * TearDown resets both.
 */
#include "platform/locale_settings.h"

#include <cstdlib>
#include <string>

#include "platform/profile_file.h"
#include "platform/shell.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

class LocaleSettingsTest : public testing::TraceryTest {
 protected:
  void SetUp() override {
    TraceryTest::SetUp();
    reset_shell_state();
    set_international_locale("C");
  }
  void TearDown() override {
    reset_locale_settings_state();
    reset_shell_state();
    TraceryTest::TearDown();
  }
  // Sets the key in the international section of a profile of this test's own.
  void setProfileValue(const char* key, const char* value) {
    // Calls within one test write to the same file, so the keys they set add up.
    const std::string path = tempPath("tracery.ini");
    ASSERT_EQ(profile_put_text(path.c_str(), kIntlSection, key, value), 1);
    set_international_profile(path.c_str());
  }
  // The default "(none)" tells a setting that is missing from one that is present but empty.
  static std::string text(const char* key, const char* default_text = "(none)") {
    char buffer[64];
    get_international_text(key, default_text, buffer, sizeof buffer);
    return buffer;
  }
  static std::string picture(const char* format) {
    char buffer[64];
    date_picture_from_format(format, buffer, sizeof buffer);
    return buffer;
  }
};

TEST_F(LocaleSettingsTest, DateFormatsBecomePictures) {
  struct Case {
    const char* format;
    const char* picture;
  };
  // %d gives dd, while %e and %-d, which print no leading zero, give a single d. Literal letters
  // that a picture would read as fields are left out, so "de" becomes "e". The E and O modifiers
  // are skipped, time conversions yield nothing, so "%H:%M" leaves just the colon, and a lone % at
  // the end is dropped.
  const Case cases[] = {
      {"%m/%d/%y", "MM/dd/yy"},
      {"%d.%m.%Y", "dd.MM.yyyy"},
      {"%F", "yyyy-MM-dd"},
      {"%D", "MM/dd/yy"},
      {"%e %B %Y", "d MMMM yyyy"},
      {"%a %d %b", "ddd dd MMM"},
      {"%A, %-d. %B", "dddd, dd. MMMM"},
      {"%d de %B de %Y", "dd e MMMM e yyyy"},  // literal picture letters would read as fields
      {"%Od/%Em/%EY", "dd/MM/yyyy"},
      {"%H:%M", ":"},
      {"100%% %d", "100% dd"},
      {"%d%", "dd"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(picture(c.format), c.picture) << c.format;
  char small[5];
  // Five bytes hold four characters and the terminating null. The result counts what was written,
  // 4, not the 10 characters of the full picture.
  EXPECT_EQ(date_picture_from_format("%d.%m.%Y", small, sizeof small), 4u);
  EXPECT_STREQ(small, "dd.M");
}

TEST_F(LocaleSettingsTest, DateOrderFromTheFormat) {
  struct Case {
    const char* format;
    int order;
  };
  // 0 is month first, 1 day first and 2 year first. A format must contain all three fields to have
  // an order, so "%d/%m" gives -1 just as a pure time format does.
  const Case cases[] = {
      {"%m/%d/%y", 0}, {"%D", 0}, {"%B %e, %Y", 0}, {"%d.%m.%Y", 1}, {"%e %b %Y", 1},
      {"%Y-%m-%d", 2}, {"%F", 2}, {"%y/%m/%d", 2}, {"%H:%M", -1}, {"%d/%m", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(date_order_from_format(c.format), c.order) << c.format;
}

TEST_F(LocaleSettingsTest, TheCLocaleGivesA24HourClockAndMonthFirst) {
  // A locale name that does not exist must behave like C, so it runs through the same
  // expectations.
  for (const char* name : {"C", "C.utf8", "no_SUCH.locale"}) {
    SCOPED_TRACE(name);
    set_international_locale(name);
    // The default 9 is no valid order, so getting 0 proves that the locale supplied the value.
    EXPECT_EQ(get_international_int(kIntlDateOrder, 9), 0);
    EXPECT_EQ(text(kIntlShortDate), "MM/dd/yy");
    EXPECT_EQ(text(kIntlLongDate), "dddd, MMMM d, yyyy");
    EXPECT_EQ(get_international_int(kIntlClock24, 9), 1);
    EXPECT_EQ(get_international_int(kIntlHourLeadingZero, 9), 1);
    EXPECT_EQ(text(kIntlTimeSeparator), ":");
    EXPECT_EQ(text(kIntlMorningText), "(none)") << "a 24-hour locale shows no day periods";
    EXPECT_EQ(text(kIntlAfternoonText), "(none)");
    EXPECT_EQ(text(kIntlDecimalSeparator), ".");
    EXPECT_EQ(text(kIntlThousandsSeparator), "(none)") << "the C locale does not group digits";
    EXPECT_EQ(get_international_int(kIntlFractionDigits, 9), 9) << "no locale says this";
    EXPECT_EQ(text("NO_SUCH_KEY"), "(none)");
  }
}

TEST_F(LocaleSettingsTest, ProfileValuesOverrideTheLocale) {
  setProfileValue(kIntlDateOrder, "2");
  setProfileValue(kIntlClock24, " 0 ");
  setProfileValue(kIntlHourLeadingZero, "yes");
  setProfileValue(kIntlFractionDigits, "99999999999");
  setProfileValue(kIntlShortDate, "");
  setProfileValue(kIntlMorningText, "vorm.");
  EXPECT_EQ(get_international_int(kIntlDateOrder, 9), 2);
  // Blanks around the number do not spoil it: " 0 " reads as 0 and overrides the locale's 1.
  EXPECT_EQ(get_international_int(kIntlClock24, 9), 0);
  // An unusable number goes straight to the caller's default and does not fall back to the locale,
  // which would give 1. An empty text, checked below, does fall back.
  EXPECT_EQ(get_international_int(kIntlHourLeadingZero, 9), 9) << "not a number: the default";
  EXPECT_EQ(get_international_int(kIntlFractionDigits, 9), 9) << "out of range: the default";
  EXPECT_EQ(text(kIntlShortDate), "MM/dd/yy") << "an empty value leaves the locale's value";
  EXPECT_EQ(text(kIntlMorningText), "vorm.");
  // Named settings of the shell no longer stand in for the profile.
  set_setting("INTL_TIME_SEPARATOR", ".");
  EXPECT_EQ(text(kIntlTimeSeparator), ":");
}

TEST_F(LocaleSettingsTest, MissingOrDamagedProfileLeavesTheLocalesValues) {
  set_international_profile(tempPath("none.ini").c_str());
  EXPECT_EQ(get_international_int(kIntlDateOrder, 9), 0);
  EXPECT_EQ(text(kIntlTimeSeparator), ":");
  // A damaged line is passed over; the good lines around it still count.
  writeTempFile("damaged.ini", "[international]\nDATE_ORDER=1\n\x01\x02\nTIME_SEPARATOR=.\n");
  set_international_profile(tempPath("damaged.ini").c_str());
  EXPECT_EQ(get_international_int(kIntlDateOrder, 9), 1);
  EXPECT_EQ(text(kIntlTimeSeparator), ".");
  // Keys of other sections are not international settings.
  writeTempFile("other.ini", "[tracery]\nDATE_ORDER=2\n");
  set_international_profile(tempPath("other.ini").c_str());
  EXPECT_EQ(get_international_int(kIntlDateOrder, 9), 0);
}

TEST_F(LocaleSettingsTest, TextIsCutToTheBuffer) {
  setProfileValue(kIntlLongDate, "dddd, MMMM d, yyyy");
  char buffer[5];
  EXPECT_EQ(get_international_text(kIntlLongDate, nullptr, buffer, sizeof buffer), 4u);
  EXPECT_STREQ(buffer, "dddd");
  // The buffer still holds "dddd" from the call above, so the empty text shows that it is
  // overwritten even when there is neither a value nor a default.
  EXPECT_EQ(get_international_text("NO_SUCH_KEY", nullptr, buffer, sizeof buffer), 0u);
  EXPECT_STREQ(buffer, "");
}

}  // namespace
}  // namespace tracery
