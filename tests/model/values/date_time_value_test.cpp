/*
 * Checks a date and time value made of a day number and the milliseconds within that day. Calendar
 * dates, clock components, reals and sums are fed in and the two fields read back, with
 * milliseconds outside 0 to 86399999 carried into the day. A table of known dates anchors the
 * calendar conversion and a sweep over 400 years tests its consistency. The last tests take the
 * value through its binary form and through clone.
 */
#include "model/values/date_time_value.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>

#include "serialization/memory_serializer.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

using DateTimeValueTest = testing::TraceryTest;

struct CalendarCase {
  int16_t month, day, year;
  int32_t day_number;
};

// Day numbers of the astronomical day count, worked out independently of the conversion.
const CalendarCase kCalendarCases[] = {
    {1, 1, 2000, 2451545},  {2, 29, 2000, 2451604}, {3, 1, 2000, 2451605},  {12, 31, 1999, 2451544},
    {2, 28, 1900, 2415079}, {3, 1, 1900, 2415080},  {10, 15, 1582, 2299161}, {1, 1, 1970, 2440588},
    {2, 29, 2024, 2460370}, {12, 31, 2099, 2488069},
};

TEST_F(DateTimeValueTest, CalendarDatesAndDayNumbersConvertBothWays) {
  for (const CalendarCase& c : kCalendarCases) {
    SCOPED_TRACE(::testing::Message() << c.month << "/" << c.day << "/" << c.year);
    DateTimeImpl value;
    value.setDate(c.month, c.day, c.year);
    EXPECT_EQ(value.day(), c.day_number);
    int16_t m = 0, d = 0, y = 0;
    // The way back starts from the table's day number and not from the value above, so an error in
    // one direction cannot cancel out in the other.
    DateTimeImpl back(c.day_number, 0);
    back.getDate(&m, &d, &y);
    EXPECT_EQ(m, c.month);
    EXPECT_EQ(d, c.day);
    EXPECT_EQ(y, c.year);
    EXPECT_EQ(back.month(), c.month);
    EXPECT_EQ(back.dayOfMonth(), c.day);
    EXPECT_EQ(back.year(), c.year);
  }
}

TEST_F(DateTimeValueTest, EveryDayOfFourCenturiesRoundTrips) {
  // 1 March 1900 to 1 March 2300 covers the leap rules of the century years.
  DateTimeImpl value;
  // The day before the first one in the loop. 1900 is not a leap year, so 28 February must be
  // followed by 1 March.
  int16_t prev_m = 2, prev_d = 28, prev_y = 1900;
  // 400 years hold 400 * 365 + 97 leap days = 146097 days.
  for (int32_t day = 2415080; day < 2415080 + 146097; ++day) {
    value.set(day, 0);
    int16_t m, d, y;
    value.getDate(&m, &d, &y);
    DateTimeImpl again;
    again.setDate(m, d, y);
    ASSERT_EQ(again.day(), day) << m << "/" << d << "/" << y;
    // Consecutive day numbers are consecutive dates.
    if (m == prev_m && y == prev_y) {
      ASSERT_EQ(d, prev_d + 1);
    } else {
      ASSERT_EQ(d, 1);
    }
    prev_m = m;
    prev_d = d;
    prev_y = y;
  }
}

TEST_F(DateTimeValueTest, ComponentSettersReplaceOneComponent) {
  DateTimeImpl value;
  value.setDate(7, 14, 1999);
  value.setTime(13, 45, 30, 250);
  // Each step passes through a real date: 2/14/1999, then 2/3/1999, then 2/3/2004.
  value.setMonth(2);
  value.setDayOfMonth(3);
  value.setYear(2004);
  value.setHours(1);
  value.setMinutes(2);
  value.setSeconds(3);
  value.setMillisecond(4);
  int16_t m, d, y, h, min, s, ms;
  value.getDate(&m, &d, &y);
  value.getTime(&h, &min, &s, &ms);
  EXPECT_EQ((std::array<int16_t, 7>{m, d, y, h, min, s, ms}), (std::array<int16_t, 7>{2, 3, 2004, 1, 2, 3, 4}));
  EXPECT_EQ(value.milliseconds(), 3600000 + 120000 + 3000 + 4);
  EXPECT_EQ(value.hours(), 1);
  EXPECT_EQ(value.minutes(), 2);
  EXPECT_EQ(value.seconds(), 3);
  EXPECT_EQ(value.millisecond(), 4);
}

struct NormalizeCase {
  int32_t day, ms;
  int32_t want_day, want_ms;
};

// The carry rounds down, so the milliseconds never stay negative: -1 on day 10 becomes the last
// millisecond of day 9. INT32_MIN is -25 * 86400000 + 12516352, hence day -25.
TEST_F(DateTimeValueTest, StoredMillisecondsOutsideTheDayCarryIntoTheDay) {
  const NormalizeCase cases[] = {
      {10, -1, 9, 86399999},
      {10, 0, 10, 0},
      {10, 86399999, 10, 86399999},
      {10, 86400000, 11, 0},
      {10, -86400000, 9, 0},
      {10, -86400001, 8, 86399999},
      {0, 3 * 86400000 + 5, 3, 5},
      {0, INT32_MIN, -25, 12516352},
      {0, INT32_MAX, 24, 73883647},
  };
  for (const NormalizeCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.day << "," << c.ms);
    DateTimeImpl value;
    value.set(c.day, c.ms);
    EXPECT_EQ(value.day(), c.want_day);
    EXPECT_EQ(value.milliseconds(), c.want_ms);
    EXPECT_TRUE(value.isValid());
    // Setting the milliseconds alone must carry in the same way as setting both fields.
    DateTimeImpl by_ms(c.day, 0);
    by_ms.setMilliseconds(c.ms);
    EXPECT_TRUE(by_ms.equals(value));
  }
}

TEST_F(DateTimeValueTest, SetTimeCarriesHoursPastMidnight) {
  DateTimeImpl value(100, 0);
  value.setTime(25, 0, 0, 0);
  EXPECT_EQ(value.day(), 101);
  EXPECT_EQ(value.milliseconds(), 3600000);
  // The time is replaced but the day reached above stays, so the -1 borrows from day 101 and gives
  // day 100.
  value.setTime(0, 0, 0, -1);
  EXPECT_EQ(value.day(), 100);
  EXPECT_EQ(value.milliseconds(), 86399999);
  // Large components are summed without overflow.
  value.setTime(32767, 32767, 32767, 32767);
  // The sum is 119960019767, beyond 32 bits, so it is worked out in 64. It makes 1388 whole days
  // and 36819767 milliseconds.
  const int64_t total = 32767LL * 3600000 + 32767LL * 60000 + 32767LL * 1000 + 32767;
  EXPECT_EQ(value.day(), 100 + total / 86400000);
  EXPECT_EQ(value.milliseconds(), total % 86400000);
}

TEST_F(DateTimeValueTest, RealFormKeepsBothFields) {
  DateTimeImpl noon(2451545, 43200000);
  EXPECT_DOUBLE_EQ(noon.asReal(), 2451545.5);
  DateTimeImpl back;
  back.setFromReal(noon.asReal());
  EXPECT_TRUE(back.equals(noon));

  back.setFromReal(-0.25);  // a negative fraction borrows a day
  // -0.25 is split into -1 day and 0.75 of a day, which is 64800000 milliseconds.
  EXPECT_EQ(back.day(), -1);
  EXPECT_EQ(back.milliseconds(), 64800000);

  // Reals beyond the range of the day number stop at its limits, and a NaN gives zero in both
  // fields.
  back.setFromReal(1e300);
  EXPECT_EQ(back.day(), INT32_MAX);
  back.setFromReal(-1e300);
  EXPECT_EQ(back.day(), INT32_MIN);
  back.setFromReal(std::nan(""));
  EXPECT_EQ(back.day(), 0);
  EXPECT_EQ(back.milliseconds(), 0);
}

TEST_F(DateTimeValueTest, ArithmeticBorrowsAndCarriesWholeDays) {
  DateTimeImpl early(100, 1000);
  DateTimeImpl late(102, 5000);
  DateTimeImpl out;
  // The argument is subtracted from the object: -2 days and -4000 ms, which borrows a day and
  // becomes -3 and 86396000.
  EXPECT_EQ(early.difference(&out, late), &out);
  EXPECT_EQ(out.day(), -3);
  EXPECT_EQ(out.milliseconds(), 86400000 - 4000);

  early.sum(&out, DateTimeImpl(0, 86399999));
  EXPECT_EQ(out.day(), 101);
  EXPECT_EQ(out.milliseconds(), 999);

  DateTimeImpl value(5, 86399000);
  value.add(DateTimeImpl(1, 2000));
  EXPECT_EQ(value.day(), 7);
  EXPECT_EQ(value.milliseconds(), 1000);
  value.subtract(DateTimeImpl(0, 2000));
  EXPECT_EQ(value.day(), 6);
  EXPECT_EQ(value.milliseconds(), 86399000);

  // Out may be an operand.
  value.sum(&value, value);
  EXPECT_EQ(value.day(), 13);
  EXPECT_EQ(value.milliseconds(), 86398000);
  EXPECT_FALSE(value.equals(DateTimeImpl(13, 86398001)));
}

TEST_F(DateTimeValueTest, BinaryFormIsTwo32BitFieldsAndReadsBack) {
  MemorySerializer filer;
  DateTimeImpl value(-7, 123456);
  ASSERT_EQ(value.writeBinary(&filer), StatusOk);
  // Both fields as they are, the day first, four bytes each, low byte first.
  ASSERT_EQ(filer.buffer().length(), 8);
  const uint8_t* bytes = filer.buffer().data();
  // -7 is 0xFFFFFFF9, so its lowest byte is 0xF9 and its highest 0xFF.
  EXPECT_EQ(bytes[0], 0xF9);
  EXPECT_EQ(bytes[3], 0xFF);
  EXPECT_EQ(bytes[4] | bytes[5] << 8 | bytes[6] << 16, 123456);
  filer.rewind();
  DateTimeImpl back;
  ASSERT_EQ(back.readBinary(&filer), StatusOk);
  EXPECT_TRUE(back.equals(value));

  // A short read changes nothing and answers the failure.
  DateTimeImpl untouched(1, 2);
  // The read above used up all eight bytes, so this one finds none left.
  EXPECT_NE(untouched.readBinary(&filer), StatusOk);
  EXPECT_TRUE(untouched.equals(DateTimeImpl(1, 2)));
}

TEST_F(DateTimeValueTest, CloneIsAnEqualValueOfTheSameClass) {
  DateTimeImpl value(2451545, 1);
  RuntimeObject* copy = value.clone();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->isA(), date_time_class_desc());
  EXPECT_TRUE(static_cast<DateTimeImpl*>(copy)->equals(value));
  // The clone belongs to the caller, who has to delete it.
  delete_runtime_object(copy);
}

}  // namespace
}  // namespace tracery
